#include "platform/file.h"

#include <cerrno>

#include "platform/interrupt.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifdef _WIN32

std::FILE* inputFileOpen(const FilePath& path) {
    // Denying write sharing: a run converting this file into another, or any
    // other program, cannot change it while it is read.
    return _wfsopen(path.wide, L"rb", _SH_DENYWR);
}

int standardInputLock(StandardInputLock* lock) {
    *lock = StandardInputLock{};
    HANDLE standard = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdin)));
    if (standard == INVALID_HANDLE_VALUE || GetFileType(standard) != FILE_TYPE_DISK) {
        return 0;
    }
    // A handle of its own on the same file, with a named input's sharing: no
    // one may write the file while it is open, and no one who is writing it
    // lets it open. Not LockFileEx, whose region locks would make another
    // program's writes fail half-way rather than its open.
    HANDLE fresh = ReOpenFile(standard, GENERIC_READ, FILE_SHARE_READ, 0);
    if (fresh == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ? -1 : 0;
    }
    // The same file by construction; where Windows gives both identities,
    // they must agree.
    BY_HANDLE_FILE_INFORMATION standardInfo;
    BY_HANDLE_FILE_INFORMATION freshInfo;
    if (GetFileInformationByHandle(standard, &standardInfo) != 0 &&
        GetFileInformationByHandle(fresh, &freshInfo) != 0 &&
        (standardInfo.dwVolumeSerialNumber != freshInfo.dwVolumeSerialNumber ||
         standardInfo.nFileIndexHigh != freshInfo.nFileIndexHigh ||
         standardInfo.nFileIndexLow != freshInfo.nFileIndexLow)) {
        CloseHandle(fresh);
        return 0;
    }
    lock->held = true;
    lock->handle = fresh;
    return 0;
}

void standardInputUnlock(StandardInputLock* lock) {
    if (lock->held) {
        CloseHandle(lock->handle);
    }
    *lock = StandardInputLock{};
}

std::FILE* outputFileOpen(const FilePath& path, bool create) {
    // Shared with no one: a sharing violation, which another run holding the
    // file gets, is refused here, before anything is emptied.
    HANDLE handle =
        CreateFileW(path.wide, GENERIC_WRITE, 0, nullptr, create ? CREATE_NEW : OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY | _O_WRONLY);
    if (descriptor == -1) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* stream = _fdopen(descriptor, "wb");
    if (stream == nullptr) {
        _close(descriptor);
    }
    return stream;
}

int64_t outputCloseKeepingFile(std::FILE* stream, int* kept) {
    *kept = _dup(_fileno(stream));
    std::fclose(stream);
    if (*kept == -1) {
        return -1;
    }
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(*kept));
    LARGE_INTEGER size;
    if (GetFileType(handle) != FILE_TYPE_DISK || GetFileSizeEx(handle, &size) == 0) {
        _close(*kept);
        *kept = -1;
        return -1;
    }
    return size.QuadPart;
}

int keptFileFinish(int kept, const void* bytes, size_t count, int64_t length) {
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(kept));
    // A write at an offset given with it, as pwrite.
    OVERLAPPED at = {};
    DWORD written = 0;
    bool done =
        WriteFile(handle, bytes, static_cast<DWORD>(count), &written, &at) != 0 && written == count;
    FILE_END_OF_FILE_INFO end;
    end.EndOfFile.QuadPart = length;
    done = done && SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end) != 0;
    _close(kept);
    return done ? 0 : -1;
}

int outputFileClaim(std::FILE* output) {
    // Ours since the open; a device has nothing to empty.
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(output)));
    return GetFileType(handle) != FILE_TYPE_DISK || SetEndOfFile(handle) != 0 ? 0 : -1;
}

void standardInputBinary() {
    _setmode(_fileno(stdin), _O_BINARY);
}

size_t fileRead(std::FILE* file, void* buffer, size_t count, bool* failed) {
    // A Windows read is not cut short by Ctrl-C: the conversion sees the
    // request between blocks.
    size_t got = std::fread(buffer, 1, count, file);
    if (got < count && std::ferror(file) != 0) {
        *failed = true;
    }
    return got;
}

int streamSeek(std::FILE* stream, int64_t position) {
    return _fseeki64(stream, position, SEEK_SET) == 0 ? 0 : -1;
}

int64_t streamTell(std::FILE* stream) {
    return _ftelli64(stream);
}

#else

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

std::FILE* outputFileOpen(const FilePath& path, bool create) {
    // O_NONBLOCK: a FIFO put in the path's place since it was looked at fails
    // to open rather than waiting for a reader. O_NOCTTY: a terminal never
    // becomes the controlling one. No O_TRUNC: the file is emptied only once
    // it has been judged and its lock is held.
    int flags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (create ? O_CREAT | O_EXCL : 0);
    int descriptor = open(path.shown, flags, 0666);
    if (descriptor < 0) {
        return nullptr;
    }
    std::FILE* stream = fdopen(descriptor, "wb");
    if (stream == nullptr) {
        close(descriptor);
    }
    return stream;
}

int64_t outputCloseKeepingFile(std::FILE* stream, int* kept) {
    *kept = fcntl(fileno(stream), F_DUPFD_CLOEXEC, 0);
    std::fclose(stream);
    if (*kept == -1) {
        return -1;
    }
    struct stat info;
    if (fstat(*kept, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(*kept);
        *kept = -1;
        return -1;
    }
    return static_cast<int64_t>(info.st_size);
}

int keptFileFinish(int kept, const void* bytes, size_t count, int64_t length) {
    bool done = pwrite(kept, bytes, count, 0) == static_cast<ssize_t>(count) &&
                ftruncate(kept, static_cast<off_t>(length)) == 0;
    close(kept);
    return done ? 0 : -1;
}

int outputFileClaim(std::FILE* output) {
    int descriptor = fileno(output);
    struct stat info;
    bool usable = fstat(descriptor, &info) == 0 && lockTaken(descriptor, LOCK_EX) &&
                  (!S_ISREG(info.st_mode) || ftruncate(descriptor, 0) == 0);
    // Written with waits from here, as any output: a write that cannot go at
    // once is not a failure.
    int flags = fcntl(descriptor, F_GETFL);
    usable = usable && flags != -1 && fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) == 0;
    return usable ? 0 : -1;
}

void standardInputBinary() {}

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

#endif
