#include <fcntl.h>
#include <linux/magic.h>
#include <stdio.h>
#include <stdio_ext.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_output.h"
#include "platform/output_posix.h"

namespace {

// Never waits: a FIFO put in the name's place fails to open rather than
// waiting for a reader, and a terminal never becomes the controlling one. No
// O_TRUNC: a file written in place is emptied only once it has been judged
// and its lock is held.
constexpr int kOutputOpenFlags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// How many links a symbolic link given as the output may lead through, as
// the system's own limit (MAXSYMLINKS).
constexpr int kLinkHops = 40;

bool tooFewDescriptors(int error) {
    return error == EMFILE || error == ENFILE;
}

// Whether another process holds a record lock on the file that a write
// would break: asked, never taken, so that the file's records are not ours.
bool recordReadLockHeld(int descriptor) {
    struct flock record = {};
    record.l_type = F_WRLCK;
    record.l_whence = SEEK_SET;
    record.l_start = 0;
    record.l_len = 0;
    return fcntl(descriptor, F_GETLK, &record) == 0 && record.l_type != F_UNLCK;
}

// flock binds only programs that take it, kenrow among them; never waited
// for. Pipes, FIFOs and devices have no contents to protect, and a file
// system without locks (some network ones) has nobody to exclude that would
// take one either.
bool exclusiveLockTaken(int descriptor) {
    struct stat info;
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        return true;
    }
    // A reader of `-` where its file could not be opened anew holds a record
    // lock instead of flock's (standardInputLock).
    if (recordReadLockHeld(descriptor)) {
        return false;
    }
    while (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            return false;
        }
        if (errno != EINTR) {
            return true;
        }
    }
    return true;
}

// The directory of `path` (relative to `base`, a directory or AT_FDCWD),
// opened, and the last name in `name`; `shown` gets the directory's spelling,
// ending in '/', or empty for `base` itself. Opened for reading where it may
// be (its attributes are read through it), else only as a place. Each step
// is relative to the last, never a whole path made real: a working folder
// deeper than PATH_MAX is still a place. -1 where there is no such place to
// write beside: a name that ends in "/", ".", "..", or one too long.
int directoryOpen(int base, const char* path, char* name, char* shown, size_t shownBytes) {
    const char* slash = std::strrchr(path, '/');
    const char* last = slash != nullptr ? slash + 1 : path;
    if (*last == '\0' || std::strcmp(last, ".") == 0 || std::strcmp(last, "..") == 0 ||
        std::strlen(last) >= kOutputNameBytes) {
        return -1;
    }
    std::strcpy(name, last);
    size_t length = slash == nullptr ? 0 : static_cast<size_t>(slash - path) + 1;
    char directory[kOutputDirectoryBytes];
    if (length >= sizeof directory) {
        return -1;
    }
    std::memcpy(directory, path, length);
    directory[length] = '\0';
    const char* opened = length == 0 ? "." : directory;
    int descriptor = openat(base, opened, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0 && (errno == EACCES || errno == EPERM)) {
        descriptor = openat(base, opened, O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (descriptor >= 0) {
        size_t had = std::strlen(shown);
        std::snprintf(shown + had, shownBytes - had, "%s", directory);
    }
    return descriptor;
}

// /proc's links (/dev/fd/N, /dev/stdout, /proc/self/fd/N) lead to open files
// that may have no name, or a name in another directory: written in place.
bool underProc(int directory) {
    struct statfs system;
    return fstatfs(directory, &system) != 0 || system.f_type == PROC_SUPER_MAGIC;
}

// Opens the directory the output is put in place in, and its name there.
// Without `follow`, that of `path` itself; with it, a symbolic link given as
// the output is followed, here, so that its target is replaced and the link
// stays a link. -1 where there is no place to write beside.
int placeOpen(const char* path, bool follow, OutputFile* output) {
    char current[kOutputDirectoryBytes];
    if (std::strlen(path) >= sizeof current) {
        return -1;
    }
    std::strcpy(current, path);
    output->shownDirectory[0] = '\0';
    int base = AT_FDCWD;
    for (int hops = 0; hops <= kLinkHops; ++hops) {
        if (current[0] == '/') {
            output->shownDirectory[0] = '\0';
        }
        int directory = directoryOpen(base, current, output->name, output->shownDirectory,
                                      sizeof output->shownDirectory);
        int error = errno;
        if (base != AT_FDCWD) {
            close(base);
        }
        if (directory < 0) {
            errno = error;
            return -1;
        }
        struct stat info;
        if (underProc(directory)) {
            close(directory);
            return -1;
        }
        if (!follow || fstatat(directory, output->name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISLNK(info.st_mode)) {
            return directory;
        }
        ssize_t length = readlinkat(directory, output->name, current, sizeof current - 1);
        if (length < 0 || static_cast<size_t>(length) == sizeof current - 1) {
            close(directory);
            return -1;
        }
        current[length] = '\0';
        base = directory;  // a relative target is read from the link's folder
    }
    if (base != AT_FDCWD) {
        close(base);
    }
    return -1;
}

// Whether an existing output in this directory could be replaced by a
// rename: write access to the directory and, in a sticky one (/tmp), the
// file or the directory ours, or the privilege to pass over that.
bool replaceable(int directory, const struct stat& file) {
    struct stat folder;
    if (fstat(directory, &folder) != 0 || faccessat(directory, ".", W_OK | X_OK, AT_EACCESS) != 0) {
        return false;
    }
    uid_t self = geteuid();
    return (folder.st_mode & S_ISVTX) == 0 || self == 0 || file.st_uid == self ||
           folder.st_uid == self;
}

// Whether the file is mounted over its name (a container given one file,
// `-v /host/out.wav:/out.wav`): no rename can replace it (EBUSY), so it is
// written in place. Where the system cannot say, it is not.
bool mountPoint(int descriptor) {
#if defined(STATX_ATTR_MOUNT_ROOT)
    struct statx info;
    return statx(descriptor, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &info) == 0 &&
           (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
           (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
#else
    (void)descriptor;
    return false;
#endif
}

// Opens the output at `name` (relative to `directory`, or AT_FDCWD). A
// regular file is opened to read as well where the user may, so that its
// bytes can be compared with the input's through this very descriptor, with
// no other (a limit on descriptors leaves none); anything else for writing
// only. A new output is created, never followed through a link.
int outputOpenAt(int directory, const char* name, bool create) {
    if (create) {
        return openat(directory, name, kOutputOpenFlags | O_CREAT | O_EXCL, 0666);
    }
    struct stat info;
    if (fstatat(directory, name, &info, 0) == 0 && S_ISREG(info.st_mode)) {
        int descriptor = openat(directory, name, (kOutputOpenFlags & ~O_WRONLY) | O_RDWR);
        // Something else put in the name's place meanwhile is opened as any
        // output is, for writing only: a FIFO without a reader then fails.
        if (descriptor >= 0 && fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode)) {
            return descriptor;
        }
        if (descriptor >= 0) {
            close(descriptor);
        } else if (errno != EACCES && errno != EPERM) {
            return descriptor;
        }
    }
    return openat(directory, name, kOutputOpenFlags);
}

// No longer beside: the directory is let go, and the output is written into
// the file at its name (the held one, for an older output).
void inPlaceInstead(OutputFile* output) {
    if (output->directory >= 0) {
        close(output->directory);
        output->directory = -1;
    }
    if (output->held != nullptr) {
        output->stream = output->held;
        output->held = nullptr;
    }
    output->beside = false;
}

// Empties an output written in place, once it is ours, and lets it be
// written with waits: a write that cannot go at once is not a failure.
int inPlaceClaim(OutputFile* output) {
    int descriptor = fileno(output->stream);
    struct stat info;
    bool usable = fstat(descriptor, &info) == 0 && exclusiveLockTaken(descriptor) &&
                  (!S_ISREG(info.st_mode) || ftruncate(descriptor, 0) == 0);
    int flags = fcntl(descriptor, F_GETFL);
    usable = usable && flags != -1 && fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) == 0;
    return usable ? 0 : -1;
}

// The file the new one replaces is carried over to it. Where one of its
// attributes cannot be, the new file goes and the output is written in place,
// so that nobody gains access through it (kCannot); where the copy failed
// for a passing reason, the new file goes and the run is refused, the old
// file as it was (kFailed).
AttributesCopy metadataCarried(OutputFile* output) {
    int held = fileno(output->held);
    int fresh = fileno(output->stream);
    permissionsCopy(held, fresh);
    AttributesCopy copied = extendedAttributesCopy(held, fresh);
    if (copied == AttributesCopy::kCarried) {
        return copied;
    }
    hiddenNameRemove(output);
    __fpurge(output->stream);
    std::fclose(output->stream);
    output->stream = nullptr;
    output->unnamed = false;
    return copied;
}

}  // namespace

int outputFileOpen(const FilePath& path, bool create, OutputFile* output) {
    *output = OutputFile{};
    output->directory = placeOpen(path.shown, !create, output);
    // Where no descriptor is left for the folder, the output is written in
    // place, as it always was with few.
    bool beside = output->directory >= 0 && !folderKeepsNames(output->directory);
    if (create && beside) {
        // Nothing may be at the name, not even a dangling link: it is never
        // followed.
        struct stat info;
        if (fstatat(output->directory, output->name, &info, AT_SYMLINK_NOFOLLOW) == 0 ||
            errno != ENOENT) {
            outputRelease(output);
            return -1;
        }
        output->created = true;
        if (newFileMake(output) == 0) {
            output->beside = true;
            return 0;
        }
        if (!tooFewDescriptors(errno)) {
            outputRelease(output);
            return -1;
        }
        beside = false;
    }
    output->created = create;
    int descriptor = -1;
    if (beside) {
        descriptor = outputOpenAt(output->directory, output->name, create);
    }
    if (!beside || (descriptor < 0 && tooFewDescriptors(errno))) {
        inPlaceInstead(output);
        descriptor = outputOpenAt(AT_FDCWD, path.shown, create);
        beside = false;
    }
    std::FILE* stream = descriptor >= 0 ? fdopen(descriptor, "wb") : nullptr;
    if (stream == nullptr) {
        if (descriptor >= 0) {
            close(descriptor);
        }
        outputRelease(output);
        return -1;
    }
    struct stat info;
    beside = beside && fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) &&
             replaceable(output->directory, info) && !mountPoint(descriptor);
    if (beside) {
        output->held = stream;
        output->beside = true;
    } else {
        output->stream = stream;
        inPlaceInstead(output);
    }
    return 0;
}

FileFacts outputFileFacts(const OutputFile& output) {
    return openFileFacts(output.held != nullptr ? output.held : output.stream);
}

int outputFileClaim(OutputFile* output) {
    if (output->beside && output->created) {
        return 0;  // a file nobody else has seen
    }
    if (output->beside) {
        if (!exclusiveLockTaken(fileno(output->held))) {
            return -1;
        }
        if (newFileMake(output) == 0) {
            AttributesCopy copied = metadataCarried(output);
            if (copied == AttributesCopy::kCarried) {
                return 0;
            }
            if (copied == AttributesCopy::kFailed) {
                return -1;
            }
        } else if (!tooFewDescriptors(errno)) {
            return -1;
        }
        inPlaceInstead(output);
    }
    return inPlaceClaim(output);
}

void outputFileDiscard(OutputFile* output) {
    if (!output->beside && output->stream != nullptr) {
        std::fclose(output->stream);
        output->stream = nullptr;
    }
    outputRelease(output);
}

int64_t outputCloseKeepingFile(OutputFile* output) {
    if (output->beside) {
        outputRelease(output);
        return -1;
    }
    // The buffer is tried once more, then dropped: after a failed write a
    // seek or a close would try it again and move the file's end.
    int descriptor = fileno(output->stream);
    std::fflush(output->stream);
    __fpurge(output->stream);
    struct stat info;
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        outputFileDiscard(output);
        return -1;
    }
    return static_cast<int64_t>(info.st_size);
}

int keptFileFinish(OutputFile* output, const void* bytes, size_t count, int64_t length) {
    int descriptor = fileno(output->stream);
    bool done = pwrite(descriptor, bytes, count, 0) == static_cast<ssize_t>(count) &&
                ftruncate(descriptor, static_cast<off_t>(length)) == 0;
    outputFileDiscard(output);
    return done ? 0 : -1;
}
