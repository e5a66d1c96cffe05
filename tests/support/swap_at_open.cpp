// A test-only library, preloaded into the command (LD_PRELOAD), that changes
// what a name leads to at the very moment the command opens it, or puts its
// new file in place, as another program could in between: the first open of
// KENROW_SWAP_PATH (spelled as the command spells it) finds that name
// replaced by a symbolic link to KENROW_SWAP_TARGET; with KENROW_SWAP_AT=place
// the first link or rename onto that name does instead. No timing is
// involved. With KENROW_REFUSE_UNNAMED=1, files without a name (O_TMPFILE)
// are refused, as many file systems refuse them; with
// KENROW_REFUSE_EMPTY_PATH=1, linkat's AT_EMPTY_PATH is refused as kernels
// refuse it to a process without CAP_DAC_READ_SEARCH. Linux and other
// systems with ELF preloading only.
//
// Both spellings of each function are defined, so the file is compiled with
// the C library's own names, not the 64-bit offsets' renaming.
#undef _FILE_OFFSET_BITS
#undef _TIME_BITS
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool swapped = false;

bool atPlacing() {
    const char* at = std::getenv("KENROW_SWAP_AT");
    return at != nullptr && std::strcmp(at, "place") == 0;
}

void swapIfWatched(const char* path, bool placing = false) {
    if (placing != atPlacing()) {
        return;
    }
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

bool refusedUnnamed(int flags) {
#ifdef O_TMPFILE
    const char* refuse = std::getenv("KENROW_REFUSE_UNNAMED");
    if (refuse != nullptr && std::strcmp(refuse, "1") == 0 && (flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return true;
    }
#endif
    (void)flags;
    return false;
}

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

using Open = int (*)(const char*, int, ...);
using OpenAt = int (*)(int, const char*, int, ...);
using Rename = int (*)(const char*, const char*);
using RenameAt = int (*)(int, const char*, int, const char*);
using RenameAt2 = int (*)(int, const char*, int, const char*, unsigned int);
using Link = int (*)(const char*, const char*);
using LinkAt = int (*)(int, const char*, int, const char*, int);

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
    if (refusedUnnamed(flags)) {
        return -1;
    }
    static Open real = next<Open>("open");
    return real(path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...) {
    KENROW_MODE_ARGUMENT(flags)
    swapIfWatched(path);
    if (refusedUnnamed(flags)) {
        return -1;
    }
    static Open real = next<Open>("open64");
    return real(path, flags, mode);
}

extern "C" int openat(int directory, const char* path, int flags, ...) {
    KENROW_MODE_ARGUMENT(flags)
    swapIfWatched(path);
    if (refusedUnnamed(flags)) {
        return -1;
    }
    static OpenAt real = next<OpenAt>("openat");
    return real(directory, path, flags, mode);
}

extern "C" int openat64(int directory, const char* path, int flags, ...) {
    KENROW_MODE_ARGUMENT(flags)
    swapIfWatched(path);
    if (refusedUnnamed(flags)) {
        return -1;
    }
    static OpenAt real = next<OpenAt>("openat64");
    return real(directory, path, flags, mode);
}

// The calls that give the new file the output's name.
extern "C" int rename(const char* from, const char* to) {
    swapIfWatched(to, true);
    static Rename real = next<Rename>("rename");
    return real(from, to);
}

extern "C" int renameat(int fromDirectory, const char* from, int toDirectory, const char* to) {
    swapIfWatched(to, true);
    static RenameAt real = next<RenameAt>("renameat");
    return real(fromDirectory, from, toDirectory, to);
}

extern "C" int renameat2(int fromDirectory, const char* from, int toDirectory, const char* to,
                         unsigned int flags) {
    swapIfWatched(to, true);
    static RenameAt2 real = next<RenameAt2>("renameat2");
    return real(fromDirectory, from, toDirectory, to, flags);
}

extern "C" int link(const char* from, const char* to) {
    swapIfWatched(to, true);
    static Link real = next<Link>("link");
    return real(from, to);
}

extern "C" int linkat(int fromDirectory, const char* from, int toDirectory, const char* to,
                      int flags) {
    const char* refuse = std::getenv("KENROW_REFUSE_EMPTY_PATH");
    if (refuse != nullptr && std::strcmp(refuse, "1") == 0 && (flags & AT_EMPTY_PATH) != 0) {
        errno = ENOENT;
        return -1;
    }
    swapIfWatched(to, true);
    static LinkAt real = next<LinkAt>("linkat");
    return real(fromDirectory, from, toDirectory, to, flags);
}
