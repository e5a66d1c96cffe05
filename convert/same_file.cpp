/*
 * Decides whether the output path names the input's file or standard output's, by comparing file
 * identities rather than spellings. On Windows an identity is the volume serial number plus the
 * file index; elsewhere it is device and inode from fstat and stat. A path that cannot be opened
 * or stat'd never matches, and "-" always counts as standard output.
 */
#include "convert/same_file.h"

#include <cstring>
#include <cwchar>

// Files are compared by identity, not by their spelling, and each path is
// taken exactly as the streams open it: its UTF-16 name on Windows, its bytes
// elsewhere.
#ifdef _WIN32
#include <io.h>
#include <windows.h>

namespace {

// Only disk handles give an identity here, so a pipe or console handle never matches.
bool handleIdentity(HANDLE handle, BY_HANDLE_FILE_INFORMATION* info) {
    return GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, info) != 0;
}

bool pathIdentity(const FilePath& path, BY_HANDLE_FILE_INFORMATION* info) {
    // Access 0 with every share mode reads the identity without conflicting with other opens;
    // backup semantics also lets a directory open.
    HANDLE file = CreateFileW(path.wide, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool known = GetFileInformationByHandle(file, info) != 0;
    // Closed whatever the query gave, so the check leaves no handle open.
    CloseHandle(file);
    return known;
}

bool sameIdentity(const BY_HANDLE_FILE_INFORMATION& first,
                  const BY_HANDLE_FILE_INFORMATION& second) {
    // File indexes are unique only within a volume, so the serial number must match too.
    return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh &&
           first.nFileIndexLow == second.nFileIndexLow;
}

}  // namespace

bool sameFile(const InputStream& input, const FilePath& outputPath) {
    BY_HANDLE_FILE_INFORMATION first;
    BY_HANDLE_FILE_INFORMATION second;
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(input.file)));
    return handleIdentity(handle, &first) && pathIdentity(outputPath, &second) &&
           sameIdentity(first, second);
}

// A pipe has no identity to compare on Windows; "-" is how a pipe is named.
bool sameAsStandardOutput(const FilePath& outputPath) {
    if (std::wcscmp(outputPath.wide, L"-") == 0) {
        return true;
    }
    BY_HANDLE_FILE_INFORMATION first;
    BY_HANDLE_FILE_INFORMATION second;
    return handleIdentity(GetStdHandle(STD_OUTPUT_HANDLE), &first) &&
           pathIdentity(outputPath, &second) && sameIdentity(first, second);
}

#else
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool sameIdentity(const struct stat& first, const struct stat& second) {
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace

bool sameFile(const InputStream& input, const FilePath& outputPath) {
    struct stat first;
    struct stat second;
    // stat follows symbolic links, so a link to the input matches.
    return fstat(fileno(input.file), &first) == 0 && stat(outputPath.shown, &second) == 0 &&
           sameIdentity(first, second);
}

bool sameAsStandardOutput(const FilePath& outputPath) {
    if (std::strcmp(outputPath.shown, "-") == 0) {
        return true;
    }
    struct stat first;
    struct stat second;
    // The mode test leaves character devices such as /dev/null, and directories, free to be
    // shared.
    return fstat(1, &first) == 0 && stat(outputPath.shown, &second) == 0 &&
           sameIdentity(first, second) &&
           (S_ISREG(first.st_mode) || S_ISFIFO(first.st_mode) || S_ISSOCK(first.st_mode));
}

#endif
