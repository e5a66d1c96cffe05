// POSIX only: the pieces of the output (file_output.h) that its files share:
// which file is which, carrying a file's metadata to its replacement, and
// putting the new file in place.
#pragma once

#include <sys/stat.h>

#include <cstdio>

#include "platform/file_output.h"

// Which file is which (output_identity_posix.cpp).

bool sameFile(const struct stat& first, const struct stat& second);

// Whether `found` is the input (`source`, open as `input`). On one device the
// inode number decides, whatever the times say: two inodes are two files. On
// two devices (a second mount of one folder, an overlay's view of its lower
// layer) nothing a cache cannot fake tells them apart but the contents: two
// regular files of one size whose first 64 KiB read the same are taken for
// one. `reader` reads the found file, or is -1 when it could not be opened:
// such a file is taken for the input, as refusing is mended by running
// again and an overwritten input is not.
bool isInputFile(const struct stat& found, int reader, const struct stat& source, int input);

// Whether the file at `name` in `directory` (followed if a link) is the
// input, by the rule above; false where there is no such file.
bool nameLeadsToInput(int directory, const char* name, std::FILE* input);

// Carrying a file's metadata (output_metadata_posix.cpp).

// The new file gets the old one's owner and group where the process may set
// them, and its permission bits.
void permissionsCopy(int from, int to);

enum class AttributesCopy {
    kCarried,
    kCannot,  // the file system or the process may not carry one: written in place
    kFailed,  // a passing failure (no space, an I/O error): the run is refused
};

// Gives the new file every extended attribute of the old one (its access
// ACL among them), and takes away any the old one lacks, so that nobody
// gains access through the replacement. The system's security labels are
// the system's to give, and attributes the process cannot see (trusted.*
// without privilege, or any through a mount that hides them) cannot be
// carried.
AttributesCopy extendedAttributesCopy(int from, int to);

// Whether the folder refuses to let a name go (append-only or immutable):
// no new file could take the output's name there, nor a hidden one be
// removed. False where the system does not say.
bool folderKeepsNames(int directory);

// Putting the new file in place (output_placing_posix.cpp).

// Removes the new file's hidden name, where it has one, trying twice; one
// that stays is recorded in `output->leftover` for the caller to name.
void hiddenNameRemove(OutputFile* output);

// Closes whatever is still open and removes what has no use: the new file's
// hidden name (the new file itself after a failure, the old file after an
// exchange). Lets go of the held file, and so of its lock. Keeps
// `output->leftover`.
void outputRelease(OutputFile* output);

// Makes the new file in the output's directory: without a name where the
// system can (nothing is left by a killed run), else under a hidden name.
// Returns 0, or -1 with errno of the failure and nothing made.
int newFileMake(OutputFile* output);
