#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file.h"
#include "platform/wait_posix.h"

namespace {

FileFacts statFacts(const struct stat& info) {
    FileFacts facts{FileKind::kUnknown, FileIdentity{}};
    facts.identity = FileIdentity{true, true, static_cast<uint64_t>(info.st_dev), 0,
                                  static_cast<uint64_t>(info.st_ino)};
    if (S_ISREG(info.st_mode)) {
        facts.kind = FileKind::kDisk;
    } else if (S_ISBLK(info.st_mode)) {
        facts.kind = FileKind::kBlockDevice;
    } else if (S_ISDIR(info.st_mode)) {
        facts.kind = FileKind::kDirectory;
    } else if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) {
        facts.kind = FileKind::kPipe;
    } else if (S_ISCHR(info.st_mode)) {
        struct stat null;
        bool isNull =
            stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) && null.st_rdev == info.st_rdev;
        facts.kind = isNull ? FileKind::kNullDevice : FileKind::kOtherDevice;
    }
    return facts;
}

FileFacts descriptorFacts(int descriptor) {
    struct stat info;
    if (fstat(descriptor, &info) != 0) {
        return FileFacts{FileKind::kUnknown, FileIdentity{}};
    }
    FileFacts facts = statFacts(info);
    if (facts.kind == FileKind::kOtherDevice && isatty(descriptor) != 0) {
        facts.kind = FileKind::kTerminal;
    }
    return facts;
}

}  // namespace

bool inputWouldWait(const FileFacts& facts) {
    // Other character devices (/dev/zero, /dev/urandom) read like endless
    // files, which the header check refuses at once.
    return facts.kind == FileKind::kTerminal;
}

bool outputDeviceRefused(const FileFacts& facts) {
    return facts.kind == FileKind::kBlockDevice;
}

FileFacts pathFacts(const FilePath& path) {
    struct stat info;
    if (stat(path.shown, &info) != 0) {
        bool missing = errno == ENOENT;
        return FileFacts{missing ? FileKind::kMissing : FileKind::kUnknown, FileIdentity{}};
    }
    FileFacts facts = statFacts(info);
    if (facts.kind == FileKind::kOtherDevice) {
        // Only an open descriptor tells a terminal from other devices. Opened
        // without becoming the controlling terminal and without waiting.
        int device = open(path.shown, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (device >= 0) {
            if (isatty(device) != 0) {
                facts.kind = FileKind::kTerminal;
            }
            close(device);
        }
    }
    return facts;
}

FileFacts openFileFacts(std::FILE* file) {
    return descriptorFacts(fileno(file));
}

FileFacts standardStreamFacts(int descriptor) {
    return descriptorFacts(descriptor);
}

namespace {

// flock binds only programs that take it, kenrow among them; never waited
// for. Pipes, FIFOs and devices have no contents to protect.
bool lockTaken(int descriptor, int operation) {
    struct stat info;
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        return true;
    }
    while (flock(descriptor, operation | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            return false;
        }
        // A file system without locks (some network ones) has nobody to
        // exclude that would take one either.
        if (errno != EINTR) {
            return true;
        }
    }
    return true;
}

}  // namespace

std::FILE* inputFileOpen(const FilePath& path) {
    std::FILE* stream = std::fopen(path.shown, "rb");
    if (stream != nullptr && !lockTaken(fileno(stream), LOCK_SH)) {
        std::fclose(stream);
        return nullptr;
    }
    return stream;
}

namespace {

// Where the file cannot be opened anew, a POSIX record lock for reading on
// standard input's descriptor: such a lock belongs to the process, not to the
// open file description the caller shares, so it changes no lock of the
// caller's and ends with the command. It is not flock's: kenrow's writers
// look for it as well (recordReadLockHeld). 0 with it taken, or where the
// file system takes none; -1 when another holds the file for writing.
int recordReadLockTake(int descriptor) {
    struct flock record = {};
    record.l_type = F_RDLCK;
    record.l_whence = SEEK_SET;
    record.l_start = 0;
    record.l_len = 0;
    while (fcntl(descriptor, F_SETLK, &record) != 0) {
        if (errno == EACCES || errno == EAGAIN) {
            return -1;
        }
        if (errno != EINTR) {
            return 0;
        }
    }
    return 0;
}

}  // namespace

int standardInputLock(StandardInputLock* lock) {
    *lock = StandardInputLock{};
    struct stat standard;
    if (fstat(STDIN_FILENO, &standard) != 0 || !S_ISREG(standard.st_mode)) {
        return 0;
    }
#ifdef __linux__
    // /proc/self/fd/0 opens the file itself anew, as /dev/stdin does, with an
    // open file description of its own, and so a lock of its own.
    int descriptor = open("/proc/self/fd/0", O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor >= 0) {
        struct stat fresh;
        if (fstat(descriptor, &fresh) != 0 || fresh.st_dev != standard.st_dev ||
            fresh.st_ino != standard.st_ino) {
            close(descriptor);
            return recordReadLockTake(STDIN_FILENO);
        }
        if (!lockTaken(descriptor, LOCK_SH)) {
            close(descriptor);
            return -1;
        }
        lock->held = true;
        lock->descriptor = descriptor;
        return 0;
    }
#endif
    // No fresh open (no /proc, no permission to read the file by any name,
    // or a system where /dev/fd/0 duplicates the inherited descriptor, whose
    // flock would be the caller's): the process's own record lock instead.
    return recordReadLockTake(STDIN_FILENO);
}

void standardInputUnlock(StandardInputLock* lock) {
    if (lock->held) {
        close(lock->descriptor);
    }
    *lock = StandardInputLock{};
}

size_t fileRead(std::FILE* file, void* buffer, size_t count, bool* failed) {
    // Read with read itself, never through the stream's own loop: a wait
    // must end on a signal that asks to stop, however it falls between two
    // calls. The stream is unbuffered (inputOpen), so nothing is skipped.
    int descriptor = fileno(file);
    if (descriptor < 0) {
        // A stream of the C library's own making, with no descriptor behind
        // it: nothing to wait for.
        size_t got = std::fread(buffer, 1, count, file);
        *failed = got < count && std::ferror(file) != 0;
        return got;
    }
    unsigned char* bytes = static_cast<unsigned char*>(buffer);
    size_t total = 0;
    while (total < count) {
        // Waits for a pipe that is not ready, blocking or not (a descriptor
        // a parent made non-blocking: "not ready" is neither the end nor an
        // error), and stops waiting when a signal asks to stop.
        if (!descriptorWait(descriptor, POLLIN)) {
            break;
        }
        ssize_t got = read(descriptor, bytes + total, count - total);
        if (got > 0) {
            total += static_cast<size_t>(got);
        } else if (got == 0) {
            break;
        } else if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
            // A signal that asks to stop ends the read at the next wait; any
            // other is no reason to.
            continue;
        } else {
            *failed = true;
            break;
        }
    }
    return total;
}

int streamSeek(std::FILE* stream, int64_t position) {
    return fseeko(stream, static_cast<off_t>(position), SEEK_SET) == 0 ? 0 : -1;
}

int64_t streamTell(std::FILE* stream) {
    return static_cast<int64_t>(ftello(stream));
}
