#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file.h"
#include "platform/interrupt.h"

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

int standardInputLock(StandardInputLock* lock) {
    *lock = StandardInputLock{};
#ifdef __linux__
    struct stat standard;
    if (fstat(STDIN_FILENO, &standard) != 0 || !S_ISREG(standard.st_mode)) {
        return 0;
    }
    // /proc/self/fd/0 opens the file itself anew, as /dev/stdin does, with an
    // open file description of its own, and so a lock of its own. A file that
    // cannot be opened anew (no /proc, no permission to read it by any name)
    // is read as before, without a lock.
    int descriptor = open("/proc/self/fd/0", O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        return 0;
    }
    struct stat fresh;
    if (fstat(descriptor, &fresh) != 0 || fresh.st_dev != standard.st_dev ||
        fresh.st_ino != standard.st_ino) {
        close(descriptor);
        return 0;
    }
    if (!lockTaken(descriptor, LOCK_SH)) {
        close(descriptor);
        return -1;
    }
    lock->held = true;
    lock->descriptor = descriptor;
#endif
    // Elsewhere /dev/fd/0 duplicates the inherited descriptor, whose lock
    // would be the caller's: no lock is taken.
    return 0;
}

void standardInputUnlock(StandardInputLock* lock) {
    if (lock->held) {
        close(lock->descriptor);
    }
    *lock = StandardInputLock{};
}

size_t fileRead(std::FILE* file, void* buffer, size_t count, bool* failed) {
    unsigned char* bytes = static_cast<unsigned char*>(buffer);
    size_t total = 0;
    while (total < count) {
        size_t got = std::fread(bytes + total, 1, count - total, file);
        total += got;
        if (total == count || std::feof(file) != 0) {
            break;
        }
        if (std::ferror(file) == 0) {
            continue;
        }
        int error = errno;
        std::clearerr(file);
        if (error == EINTR) {
            // A signal that asks to stop ends the read; any other is no reason to.
            if (interruptRequested()) {
                break;
            }
        } else if (error == EAGAIN || error == EWOULDBLOCK) {
            // Not ready is neither the end nor an error: wait for the writer.
            struct pollfd ready = {fileno(file), POLLIN, 0};
            if (poll(&ready, 1, -1) < 0 && errno == EINTR && interruptRequested()) {
                break;
            }
        } else {
            errno = error;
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
