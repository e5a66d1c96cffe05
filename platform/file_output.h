// The output file: opened and judged, made the command's own, written beside
// and put in place at the end, or dropped.
//
// A regular file is written into a new file in its directory, which takes
// the output's name only once it is whole: until then the name holds its old
// file, or nothing, and a run that fails leaves it exactly as it was. Where
// that cannot be done the output is written in place, emptied first: a
// device (the null device, other character devices), a name under /proc or
// /dev/fd, an existing file in a directory where the command could not
// rename it (a file mounted over its name; no write access; a sticky
// directory and neither file nor directory ours); on Windows a device (NUL), an existing file the
// command may write but not delete, and a file in a folder where no new file can be made.
//
// On Windows the new file is marked for deletion from the moment it is made,
// so that a process killed in any way leaves nothing beside the name; the
// mark is cleared only right before the file is renamed over the name, by its
// handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/file.h"
#include "platform/path.h"

// Longest name in a directory the command writes beside (NAME_MAX), with its
// terminator.
constexpr size_t kOutputNameBytes = 256;

// Longest spelling of the output's directory kept for naming a file left in
// it (PATH_MAX), with its terminator.
constexpr size_t kOutputDirectoryBytes = 4096;

struct OutputFile {
    std::FILE* stream;              // where the header and the samples go: the new file beside, or
                                    // the output itself when written in place; null until made
    bool beside;                    // written beside, put in place by outputFilePlace
    bool created;                   // no file was at the name: the output is a new one
    std::FILE* held;                // the file at the name when the run began, never written, held
                                    // until it is replaced (POSIX: locked from the claim; Windows:
                                    // shared with no one from the open); null for none
    int directory;                  // POSIX: the directory the output is put in place in; -1 when
                                    // written in place
    bool unnamed;                   // POSIX: the new file has no name yet (O_TMPFILE)
    char name[kOutputNameBytes];    // POSIX: the output's name in `directory`
    char hidden[kOutputNameBytes];  // POSIX: the new file's hidden name, when it has one
    char shownDirectory[kOutputDirectoryBytes];  // POSIX: `directory` as the command was given
                                                 // it, ending in '/', or empty for the working one
    // A file the command made beside the output and could not remove (POSIX:
    // its hidden name, spelled from shownDirectory), for the caller to name;
    // empty for none. Kept when everything else is released.
    char leftover[kOutputDirectoryBytes + kOutputNameBytes];
    int kept;         // Windows: the output's file after a failure, for keptFileFinish
    wchar_t* target;  // Windows: the full path the new file is renamed to (allocated);
                      // null when written in place
};

// Opens the output, neither locked nor emptied yet, so that what was opened
// can be judged first (outputFileFacts). With `create`, no file may be at the
// name, not even a link (a link put there is refused, never followed), and
// the new file is made at once, beside it; without, the name must lead to a
// file, which is opened for writing without creating (a FIFO without a reader
// fails to open, a terminal never becomes the controlling one). A symbolic
// link given as the output is followed here, once: the new file is made in
// the directory of the file it leads to, and replaces that file. On Windows
// the file is shared with no one from the open on. Returns 0, or -1 with
// nothing left open and nothing changed.
int outputFileOpen(const FilePath& path, bool create, OutputFile* output);

// What the opened output is: the file at the name, or the new one where
// there was none.
FileFacts outputFileFacts(const OutputFile& output);

// Whether the existing output is the input seen through another identity
// (a second mount of the same folder, an overlay's view of its lower layer,
// on Windows a second drive letter or share). POSIX: on the input's own
// device the inode decides; on another, an existing disk file of the input's
// size whose first 64 KiB read the same is taken for it, times not looked
// at (a cache or a mount option makes them up): a byte-identical copy on
// another device is refused too. Windows: size, modification and change
// time equal to 100 ns, and the first 64 KiB. An output that cannot be read
// to compare is taken for the input.
bool outputLooksLikeInput(const OutputFile& output, std::FILE* input);

// Makes the opened output the command's own: on POSIX an exclusive lock
// (flock) on the file at the name, held until it is replaced, so that a
// second run on the same output, or a reader's shared lock, refuses the run
// before anything changes (Windows refused a second run at the open, and
// refuses here a file a run reads as `-`, whose shared byte-range lock an
// exclusive one cannot pass). Then the new file
// is made beside, with the old file's permission bits and, where the process
// may set them, its owner and group; or, for an output written in place, the
// file is emptied (a device has nothing to empty). 0, or -1 if another holds
// the file or the new file cannot be made, with nothing changed.
int outputFileClaim(OutputFile* output);

// How putting the output in place ended.
enum class OutputPlacing {
    kPlaced,       // the output holds the new file (or, in place, was closed)
    kFailed,       // the file could not be closed or given the name: the data's failure
    kRefused,      // the system would not let the name change (no permission, a folder that
                   // keeps its names): the output's failure
    kNameChanged,  // the name no longer led to the file the run began with (or, for a new
                   // output, had been taken): left to whoever changed it
    kInputFound,   // the name had come to lead to the input: left as it was
};

// Puts the whole new file in place and closes everything; the caller has
// flushed the stream and checked it. A new output takes the name without
// replacing anything; an existing one is replaced, where the system can, by
// exchanging the two names, then the file that came out is checked to be the
// one the run began with, and the exchange undone otherwise. Stop signals
// wait until it is done: a whole output always lands. Needs no descriptor it
// does not hold. Anything but kPlaced leaves the name as it found it and no
// new file behind.
OutputPlacing outputFilePlace(OutputFile* output, std::FILE* input);

// Drops the output after a failure or an interrupt before any sample: a new
// file beside goes, without a trace, and the name is left as it was. An
// output written in place is only closed, as it stands. Needs no descriptor
// it does not hold.
void outputFileDiscard(OutputFile* output);

// After a failed write or read, for an output written in place: tries the
// bytes the stream still buffers once more, then drops them, and returns the
// size of the disk file, still open for keptFileFinish, or -1 when it is no
// disk file or its size is unknown (the output is then closed). An output
// written beside is discarded instead (outputFileDiscard): -1.
int64_t outputCloseKeepingFile(OutputFile* output);

// Writes `count` bytes at the very start of the output kept by
// outputCloseKeepingFile (a positioned write), cuts it to `length` bytes, and
// closes it. Returns 0, or -1 if the file could not be written.
int keptFileFinish(OutputFile* output, const void* bytes, size_t count, int64_t length);
