#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>

#include "platform/standard_streams.h"

void standardStreamsPrepare() {
    // A stream that is closed has no handle behind its descriptor in the C
    // runtime (-1, or -2 for a standard handle the process never had): give
    // it NUL, so that nothing the command opens takes its place.
    if (_get_osfhandle(0) < 0) {
        std::freopen("NUL", "rb", stdin);
    }
    if (_get_osfhandle(1) < 0) {
        std::freopen("NUL", "w", stdout);
    }
    if (_get_osfhandle(2) < 0) {
        std::freopen("NUL", "w", stderr);
    }
}

void standardInputBinary() {
    _setmode(_fileno(stdin), _O_BINARY);
}

std::FILE* standardStreamWriter(int descriptor) {
    return descriptor == 1 ? stdout : stderr;
}

bool writeFailedForGoneReader(int error) {
    // The C runtime reports a pipe whose reader has closed as EPIPE (from
    // ERROR_BROKEN_PIPE or ERROR_NO_DATA); EINVAL and EBADF a standard handle
    // that went away or was never open (Wine gives a Unix shell's `>&-` a
    // handle whose writes fail so), which is a closed standard output.
    return error == EPIPE || error == EINVAL || error == EBADF;
}
