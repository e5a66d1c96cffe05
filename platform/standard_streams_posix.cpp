#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/standard_streams.h"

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

void standardInputBinary() {}

bool writeFailedForGoneReader(int error) {
    return error == EPIPE;
}
