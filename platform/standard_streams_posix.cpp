#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/interrupt.h"
#include "platform/standard_streams.h"
#include "platform/wait_posix.h"

namespace {

// Writes every byte or fails: the C library takes a short count from a
// stream of its own for a failure. Each write follows a wait that says the
// descriptor takes bytes now, and is at most what a pipe then takes whole,
// so that no write blocks past a signal that came just before it.
ssize_t standardWrite(void* cookie, const char* bytes, size_t count) {
    int descriptor = static_cast<int>(reinterpret_cast<intptr_t>(cookie));
    size_t done = 0;
    while (done < count) {
        if (!descriptorWait(descriptor, POLLOUT)) {
            // Asked to stop, and the reader takes nothing now: the rest is
            // not waited for.
            errno = EINTR;
            return -1;
        }
        size_t piece = count - done < PIPE_BUF ? count - done : PIPE_BUF;
        ssize_t written = write(descriptor, bytes + done, piece);
        if (written > 0) {
            done += static_cast<size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            // A signal is no failure of the write, unless it asked to stop.
            if (interruptRequested()) {
                return -1;
            }
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Not ready after all: waited for again.
        } else {
            if (written == 0) {
                errno = EIO;
            }
            return -1;
        }
    }
    return static_cast<ssize_t>(count);
}

}  // namespace

void standardStreamsPrepare() {
    // open returns the lowest free descriptor: each closed one in turn.
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) == -1 && errno == EBADF) {
            int null = open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
            if (null >= 0 && null != descriptor) {
                dup2(null, descriptor);
                close(null);
            }
        }
    }
}

std::FILE* standardStreamWriter(int descriptor) {
    cookie_io_functions_t functions = {nullptr, standardWrite, nullptr, nullptr};
    std::FILE* stream =
        fopencookie(reinterpret_cast<void*>(static_cast<intptr_t>(descriptor)), "w", functions);
    if (stream == nullptr) {
        return descriptor == 1 ? stdout : stderr;
    }
    // As the C library buffers the standard stream: error unbuffered, output
    // by lines to a terminal and by blocks elsewhere.
    int mode = descriptor == 2 ? _IONBF : isatty(descriptor) != 0 ? _IOLBF : _IOFBF;
    std::setvbuf(stream, nullptr, mode, BUFSIZ);
    return stream;
}

void standardInputBinary() {}

bool writeFailedForGoneReader(int error) {
    return error == EPIPE;
}
