// A test-only library, preloaded into the command (LD_PRELOAD), that changes
// what a name leads to at the very moment the command opens it, as another
// program could between the command's look at the name and its open: the
// first open of KENROW_SWAP_PATH (spelled as the command spells it) finds
// that name replaced by a symbolic link to KENROW_SWAP_TARGET. No timing is
// involved. Linux and other systems with ELF preloading only.
//
// Both spellings of each function are defined, so the file is compiled with
// the C library's own names, not the 64-bit offsets' renaming.
#undef _FILE_OFFSET_BITS
#undef _TIME_BITS
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool swapped = false;

void swapIfWatched(const char* path) {
    const char* watched = std::getenv("KENROW_SWAP_PATH");
    const char* target = std::getenv("KENROW_SWAP_TARGET");
    if (swapped || watched == nullptr || target == nullptr || std::strcmp(path, watched) != 0) {
        return;
    }
    swapped = true;
    // Made beside the name, then renamed over it: the name never goes
    // missing in between.
    char link[4096];
    std::snprintf(link, sizeof link, "%s.swap", watched);
    unlink(link);
    if (symlink(target, link) != 0 || rename(link, watched) != 0) {
        std::fprintf(stderr, "swap_at_open: cannot replace %s\n", watched);
    }
}

bool takesMode(int flags) {
#ifdef O_TMPFILE
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        return true;
    }
#endif
    return (flags & O_CREAT) != 0;
}

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

using Open = int (*)(const char*, int, ...);
using OpenAt = int (*)(int, const char*, int, ...);

}  // namespace

// The mode is passed on whether or not it was given: the system reads it
// only when the flags ask for one.
#define KENROW_MODE_ARGUMENT(flags)                                  \
    mode_t mode = 0;                                                 \
    if (takesMode(flags)) {                                          \
        va_list arguments;                                           \
        va_start(arguments, flags);                                  \
        mode = static_cast<mode_t>(va_arg(arguments, unsigned int)); \
        va_end(arguments);                                           \
    }

extern "C" int open(const char* path, int flags, ...) {
    KENROW_MODE_ARGUMENT(flags)
    swapIfWatched(path);
    static Open real = next<Open>("open");
    return real(path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...) {
    KENROW_MODE_ARGUMENT(flags)
    swapIfWatched(path);
    static Open real = next<Open>("open64");
    return real(path, flags, mode);
}

extern "C" int openat(int directory, const char* path, int flags, ...) {
    KENROW_MODE_ARGUMENT(flags)
    swapIfWatched(path);
    static OpenAt real = next<OpenAt>("openat");
    return real(directory, path, flags, mode);
}

extern "C" int openat64(int directory, const char* path, int flags, ...) {
    KENROW_MODE_ARGUMENT(flags)
    swapIfWatched(path);
    static OpenAt real = next<OpenAt>("openat64");
    return real(directory, path, flags, mode);
}
