#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdio_ext.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/file_output.h"
#include "platform/interrupt.h"

namespace {

// Never waits: a FIFO put in the name's place fails to open rather than
// waiting for a reader, and a terminal never becomes the controlling one. No
// O_TRUNC: a file written in place is emptied only once it has been judged
// and its lock is held.
constexpr int kOutputOpenFlags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

constexpr size_t kComparedBytes = 64 * 1024;

void outputReset(OutputFile* output) {
    *output = OutputFile{};
    output->directory = -1;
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

// Where the output is put in place: a real directory, and the name in it.
struct Place {
    char directory[PATH_MAX];
    char name[kOutputNameBytes];
};

// /proc's links (/dev/fd/N, /dev/stdout, /proc/self/fd/N) lead to open files
// that may have no name, or a name in another directory: written in place.
bool underProc(const char* directory) {
    return std::strcmp(directory, "/proc") == 0 || std::strncmp(directory, "/proc/", 6) == 0;
}

// Splits `path` into its directory, made real (no link, no "..": where the
// new file is made), and its last name. False where there is no such place
// to write beside: a name that ends in "/", ".", "..", a directory that
// cannot be resolved, or one under /proc.
bool placeOf(const char* path, Place* place) {
    const char* slash = std::strrchr(path, '/');
    const char* name = slash != nullptr ? slash + 1 : path;
    if (*name == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 ||
        std::strlen(name) >= kOutputNameBytes) {
        return false;
    }
    char directory[PATH_MAX];
    size_t length = slash == nullptr ? 0 : static_cast<size_t>(slash - path);
    if (slash == nullptr) {
        std::strcpy(directory, ".");
    } else if (length == 0) {
        std::strcpy(directory, "/");
    } else if (length < sizeof directory) {
        std::memcpy(directory, path, length);
        directory[length] = '\0';
    } else {
        return false;
    }
    if (realpath(directory, place->directory) == nullptr || underProc(place->directory)) {
        return false;
    }
    std::strcpy(place->name, name);
    return true;
}

// The place of the file `path` leads to: a symbolic link given as the output
// is followed, once, here, so that its target is replaced and the link stays
// a link.
bool placeResolved(const char* path, Place* place) {
    char current[PATH_MAX];
    if (std::strlen(path) >= sizeof current) {
        return false;
    }
    std::strcpy(current, path);
    for (int hops = 0; hops < 40; ++hops) {
        if (!placeOf(current, place)) {
            return false;
        }
        char full[PATH_MAX + kOutputNameBytes + 1];
        std::snprintf(full, sizeof full, "%s/%s", place->directory, place->name);
        struct stat info;
        if (lstat(full, &info) != 0 || !S_ISLNK(info.st_mode)) {
            return true;
        }
        char target[PATH_MAX];
        ssize_t length = readlink(full, target, sizeof target - 1);
        if (length < 0) {
            return false;
        }
        target[length] = '\0';
        int made = target[0] == '/'
                       ? std::snprintf(current, sizeof current, "%s", target)
                       : std::snprintf(current, sizeof current, "%s/%s", place->directory, target);
        if (made < 0 || static_cast<size_t>(made) >= sizeof current) {
            return false;
        }
    }
    return false;
}

// A fresh hidden name of a fixed pattern, ".kenrow-XXXXXX": someone who
// finds one left by a killed run knows whose it is.
void hiddenNameMake(char* name) {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static uint64_t state = 0;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    state ^= static_cast<uint64_t>(now.tv_nsec) * 0x9E3779B97F4A7C15u ^
             static_cast<uint64_t>(getpid()) << 32 ^ static_cast<uint64_t>(now.tv_sec);
    std::strcpy(name, ".kenrow-");
    for (size_t i = 8; i < 14; ++i) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        name[i] = kLetters[(state >> 33) % (sizeof kLetters - 1)];
    }
    name[14] = '\0';
}

bool sameFile(const struct stat& first, const struct stat& second) {
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

#ifdef O_TMPFILE
// A file without a name can be given one later only through /proc (for
// anyone) or by AT_EMPTY_PATH (CAP_DAC_READ_SEARCH on many kernels): without
// /proc, the new file takes a hidden name from the start.
bool unnamedFileLinkable(int descriptor) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    struct stat direct;
    struct stat throughProc;
    return fstat(descriptor, &direct) == 0 && stat(link, &throughProc) == 0 &&
           sameFile(direct, throughProc);
}
#endif

// Makes the new file in the output's directory: without a name where the
// system can (nothing is left by a killed run), else under a hidden name.
// Created with the mode a new output always had (0666 less the umask).
int newFileMake(OutputFile* output) {
    int descriptor = -1;
#ifdef O_TMPFILE
    descriptor = openat(output->directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (descriptor >= 0 && !unnamedFileLinkable(descriptor)) {
        close(descriptor);
        descriptor = -1;
    }
    output->unnamed = descriptor >= 0;
#endif
    for (int attempt = 0; descriptor < 0 && attempt < 64; ++attempt) {
        hiddenNameMake(output->hidden);
        // Replacing an older output, the file is private until it takes the
        // old one's permissions: nobody may open it in between.
        descriptor = openat(output->directory, output->hidden,
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            output->created ? 0666 : 0600);
        if (descriptor < 0 && errno != EEXIST) {
            break;
        }
    }
    if (descriptor >= 0) {
        output->stream = fdopen(descriptor, "wb");
        if (output->stream != nullptr) {
            if (!output->unnamed) {
                interruptLeftoverName(output->directory, output->hidden);
            }
            return 0;
        }
        close(descriptor);
    }
    if (!output->unnamed && output->hidden[0] != '\0' && descriptor >= 0) {
        unlinkat(output->directory, output->hidden, 0);
    }
    output->hidden[0] = '\0';
    output->unnamed = false;
    return -1;
}

// Whether an existing output in this directory could be replaced by a
// rename: write access to the directory and, in a sticky one (/tmp), the
// file or the directory ours, or the privilege to pass over that.
bool replaceable(int directory, const char* directoryPath, const struct stat& file) {
    struct stat folder;
    if (fstat(directory, &folder) != 0 ||
        faccessat(AT_FDCWD, directoryPath, W_OK | X_OK, AT_EACCESS) != 0) {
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

// The new file gets the old one's owner and group where the process may set
// them (a group it belongs to), before its permission bits: changing the
// owner clears the set-user-ID and set-group-ID bits.
void permissionsCopy(int from, int to) {
    struct stat old;
    struct stat fresh;
    if (fstat(from, &old) != 0 || fstat(to, &fresh) != 0) {
        return;
    }
    if ((old.st_uid != fresh.st_uid || old.st_gid != fresh.st_gid) &&
        fchown(to, old.st_uid, old.st_gid) != 0 && old.st_gid != fresh.st_gid &&
        fchown(to, static_cast<uid_t>(-1), old.st_gid) != 0) {
        // Neither: the new file stays the process's, as a new output is.
    }
    if ((fresh.st_mode & 07777) != (old.st_mode & 07777) || old.st_uid != fresh.st_uid) {
        if (fchmod(to, old.st_mode & 07777) != 0) {
            // A file the process made itself always takes its mode.
        }
    }
}

// Gives the new file a name in the output's directory where it has none:
// the hidden pattern, then renamed in place like a named one.
int hiddenNameGive(OutputFile* output) {
    int descriptor = fileno(output->stream);
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    for (int attempt = 0; attempt < 64; ++attempt) {
        hiddenNameMake(output->hidden);
        if (linkat(descriptor, "", output->directory, output->hidden, AT_EMPTY_PATH) == 0 ||
            (errno != EEXIST &&
             linkat(AT_FDCWD, link, output->directory, output->hidden, AT_SYMLINK_FOLLOW) == 0)) {
            output->unnamed = false;
            return 0;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    output->hidden[0] = '\0';
    return -1;
}

// The new file takes a name nobody holds; a name taken meanwhile is left to
// whoever took it.
OutputPlacing newOutputPlace(OutputFile* output) {
    if (output->unnamed) {
        int descriptor = fileno(output->stream);
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
        int linked = linkat(descriptor, "", output->directory, output->name, AT_EMPTY_PATH);
        if (linked != 0 && errno != EEXIST) {
            linked = linkat(AT_FDCWD, link, output->directory, output->name, AT_SYMLINK_FOLLOW);
        }
        int error = errno;
        // A file system that makes files without names is a local one: its
        // close reports nothing the flush did not.
        std::fclose(output->stream);
        output->stream = nullptr;
        if (linked == 0) {
            return OutputPlacing::kPlaced;
        }
        return error == EEXIST ? OutputPlacing::kNameChanged : OutputPlacing::kFailed;
    }
    if (std::fclose(output->stream) != 0) {
        output->stream = nullptr;
        return OutputPlacing::kFailed;
    }
    output->stream = nullptr;
    int directory = output->directory;
    if (renameat2(directory, output->hidden, directory, output->name, RENAME_NOREPLACE) == 0) {
        output->hidden[0] = '\0';
        return OutputPlacing::kPlaced;
    }
    if (errno == EEXIST) {
        return OutputPlacing::kNameChanged;
    }
    // File systems that refuse the flag (FUSE ones, older ones): a hard link
    // does not replace either; where there are none, the name is looked at
    // right before it is taken.
    if (linkat(directory, output->hidden, directory, output->name, 0) == 0) {
        return OutputPlacing::kPlaced;
    }
    if (errno == EEXIST) {
        return OutputPlacing::kNameChanged;
    }
    struct stat info;
    if (fstatat(directory, output->name, &info, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) {
        return OutputPlacing::kNameChanged;
    }
    if (renameat(directory, output->hidden, directory, output->name) != 0) {
        return OutputPlacing::kFailed;
    }
    output->hidden[0] = '\0';
    return OutputPlacing::kPlaced;
}

// Whether the file at `name` in `directory` (followed if a link) is the
// input: the same file, or one that looks the same in size and times.
bool nameLeadsToInput(int directory, const char* name, std::FILE* input) {
    struct stat found;
    struct stat source;
    if (fstatat(directory, name, &found, 0) != 0 || fstat(fileno(input), &source) != 0) {
        return false;
    }
    return sameFile(found, source) || (S_ISREG(found.st_mode) && found.st_size == source.st_size &&
                                       found.st_mtim.tv_sec == source.st_mtim.tv_sec &&
                                       found.st_mtim.tv_nsec == source.st_mtim.tv_nsec &&
                                       found.st_ctim.tv_sec == source.st_ctim.tv_sec &&
                                       found.st_ctim.tv_nsec == source.st_ctim.tv_nsec);
}

// The new file replaces the one the run began with, and only that one.
// Where the system exchanges two names at once, the exchange leaves the old
// file at the hidden name, where it is checked: anything else (a link put in
// the name's place, the input through another mount) is given its name back.
// Elsewhere the name is checked right before the rename: the window between
// the two is the one place where a change goes unseen.
OutputPlacing existingOutputPlace(OutputFile* output, std::FILE* input) {
    if (output->unnamed && hiddenNameGive(output) != 0) {
        return OutputPlacing::kFailed;
    }
    if (std::fclose(output->stream) != 0) {
        output->stream = nullptr;
        return OutputPlacing::kFailed;
    }
    output->stream = nullptr;
    int directory = output->directory;
    struct stat held;
    if (fstat(fileno(output->held), &held) != 0) {
        return OutputPlacing::kFailed;
    }
    struct stat found;
    if (renameat2(directory, output->hidden, directory, output->name, RENAME_EXCHANGE) == 0) {
        if (fstatat(directory, output->hidden, &found, AT_SYMLINK_NOFOLLOW) == 0 &&
            sameFile(found, held)) {
            return OutputPlacing::kPlaced;  // the old file, at the hidden name, goes
        }
        bool isInput = nameLeadsToInput(directory, output->hidden, input);
        if (renameat2(directory, output->hidden, directory, output->name, RENAME_EXCHANGE) != 0) {
            // Cannot happen on a file system that has just exchanged them;
            // the other file is left under the hidden name rather than lost.
            output->hidden[0] = '\0';
        }
        return isInput ? OutputPlacing::kInputFound : OutputPlacing::kNameChanged;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        // Refused for a reason of its own (no space, no permission, an I/O
        // error): the data's failure, unless the name no longer leads to the
        // file the run began with.
        if (fstatat(directory, output->name, &found, AT_SYMLINK_NOFOLLOW) == 0 &&
            sameFile(found, held)) {
            return OutputPlacing::kFailed;
        }
        return nameLeadsToInput(directory, output->name, input) ? OutputPlacing::kInputFound
                                                                : OutputPlacing::kNameChanged;
    }
    if (fstatat(directory, output->name, &found, AT_SYMLINK_NOFOLLOW) != 0 ||
        !sameFile(found, held)) {
        return nameLeadsToInput(directory, output->name, input) ? OutputPlacing::kInputFound
                                                                : OutputPlacing::kNameChanged;
    }
    if (renameat(directory, output->hidden, directory, output->name) != 0) {
        return OutputPlacing::kFailed;
    }
    output->hidden[0] = '\0';
    return OutputPlacing::kPlaced;
}

// Closes whatever is still open and removes what has no use: the new file's
// hidden name (the new file itself after a failure, the old file after an
// exchange). Lets go of the held file, and so of its lock.
void outputRelease(OutputFile* output) {
    // The name first: a close may take long (a network file system writes
    // then), and a Ctrl-C that ends the command meanwhile must leave nothing.
    if (output->hidden[0] != '\0') {
        unlinkat(output->directory, output->hidden, 0);
    }
    interruptLeftoverForget();
    if (output->stream != nullptr) {
        // Nothing more reaches a file that is dropped.
        __fpurge(output->stream);
        std::fclose(output->stream);
    }
    if (output->held != nullptr) {
        std::fclose(output->held);
    }
    if (output->directory >= 0) {
        close(output->directory);
    }
    outputReset(output);
}

}  // namespace

int outputFileOpen(const FilePath& path, bool create, OutputFile* output) {
    outputReset(output);
    output->created = create;
    Place place;
    bool beside = create ? placeOf(path.shown, &place) : placeResolved(path.shown, &place);
    if (beside) {
        output->directory = open(place.directory, O_PATH | O_DIRECTORY | O_CLOEXEC);
        beside = output->directory >= 0;
        std::strcpy(output->name, place.name);
    }
    if (create && beside) {
        // Nothing may be at the name, not even a dangling link: it is never
        // followed.
        struct stat info;
        if (fstatat(output->directory, output->name, &info, AT_SYMLINK_NOFOLLOW) == 0 ||
            errno != ENOENT || newFileMake(output) != 0) {
            outputRelease(output);
            return -1;
        }
        output->beside = true;
        return 0;
    }
    int descriptor =
        beside ? openat(output->directory, output->name, kOutputOpenFlags)
               : open(path.shown, kOutputOpenFlags | (create ? O_CREAT | O_EXCL : 0), 0666);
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
             replaceable(output->directory, place.directory, info) && !mountPoint(descriptor);
    if (beside) {
        output->held = stream;
        output->beside = true;
    } else {
        if (output->directory >= 0) {
            close(output->directory);
            output->directory = -1;
        }
        output->stream = stream;
    }
    return 0;
}

FileFacts outputFileFacts(const OutputFile& output) {
    return openFileFacts(output.held != nullptr ? output.held : output.stream);
}

bool outputLooksLikeInput(const OutputFile& output, std::FILE* input) {
    if (output.created) {
        return false;
    }
    int descriptor = fileno(output.held != nullptr ? output.held : output.stream);
    struct stat found;
    struct stat source;
    if (fstat(descriptor, &found) != 0 || fstat(fileno(input), &source) != 0 ||
        !S_ISREG(found.st_mode) || !S_ISREG(source.st_mode) || found.st_size != source.st_size ||
        found.st_mtim.tv_sec != source.st_mtim.tv_sec ||
        found.st_mtim.tv_nsec != source.st_mtim.tv_nsec ||
        found.st_ctim.tv_sec != source.st_ctim.tv_sec ||
        found.st_ctim.tv_nsec != source.st_ctim.tv_nsec) {
        return false;
    }
    // Rare enough to open the output once more, for reading: through /proc
    // the very file, else by its name, which must still be that file.
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    int reader = open(link, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (reader < 0 && output.directory >= 0) {
        reader =
            openat(output.directory, output.name, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    }
    struct stat opened;
    if (reader < 0 || fstat(reader, &opened) != 0 || !sameFile(opened, found)) {
        if (reader >= 0) {
            close(reader);
        }
        return true;
    }
    bool same = true;
    unsigned char fromOutput[4096];
    unsigned char fromInput[4096];
    off_t end = found.st_size < static_cast<off_t>(kComparedBytes)
                    ? found.st_size
                    : static_cast<off_t>(kComparedBytes);
    for (off_t at = 0; same && at < end; at += static_cast<off_t>(sizeof fromOutput)) {
        size_t want = static_cast<size_t>(end - at) < sizeof fromOutput
                          ? static_cast<size_t>(end - at)
                          : sizeof fromOutput;
        same = pread(reader, fromOutput, want, at) == static_cast<ssize_t>(want) &&
               pread(fileno(input), fromInput, want, at) == static_cast<ssize_t>(want) &&
               std::memcmp(fromOutput, fromInput, want) == 0;
    }
    close(reader);
    return same;
}

int outputFileClaim(OutputFile* output) {
    if (output->beside && output->created) {
        return 0;  // a file nobody else has seen
    }
    if (output->beside) {
        int held = fileno(output->held);
        if (!exclusiveLockTaken(held) || newFileMake(output) != 0) {
            return -1;
        }
        permissionsCopy(held, fileno(output->stream));
        return 0;
    }
    int descriptor = fileno(output->stream);
    struct stat info;
    bool usable = fstat(descriptor, &info) == 0 && exclusiveLockTaken(descriptor) &&
                  (!S_ISREG(info.st_mode) || ftruncate(descriptor, 0) == 0);
    // Written with waits from here, as any output: a write that cannot go at
    // once is not a failure.
    int flags = fcntl(descriptor, F_GETFL);
    usable = usable && flags != -1 && fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) == 0;
    return usable ? 0 : -1;
}

OutputPlacing outputFilePlace(OutputFile* output, std::FILE* input) {
    if (!output->beside) {
        bool closed = std::fclose(output->stream) == 0;
        output->stream = nullptr;
        outputRelease(output);
        return closed ? OutputPlacing::kPlaced : OutputPlacing::kFailed;
    }
    // A signal now waits until the name holds one whole file or the other.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    OutputPlacing placing =
        output->created ? newOutputPlace(output) : existingOutputPlace(output, input);
    outputRelease(output);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return placing;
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
