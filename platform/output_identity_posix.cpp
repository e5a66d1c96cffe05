#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/output_posix.h"

namespace {

constexpr size_t kComparedBytes = 64 * 1024;

constexpr int kReadFlags = O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;

// Whether the first 64 KiB (or all, when shorter) of two files of `size`
// bytes read the same. A read that fails or comes short counts as a match.
bool firstBytesMatch(int first, int second, off_t size) {
    unsigned char one[4096];
    unsigned char other[4096];
    off_t end =
        size < static_cast<off_t>(kComparedBytes) ? size : static_cast<off_t>(kComparedBytes);
    for (off_t at = 0; at < end; at += static_cast<off_t>(sizeof one)) {
        size_t want =
            static_cast<size_t>(end - at) < sizeof one ? static_cast<size_t>(end - at) : sizeof one;
        if (pread(first, one, want, at) != static_cast<ssize_t>(want) ||
            pread(second, other, want, at) != static_cast<ssize_t>(want)) {
            return true;
        }
        if (std::memcmp(one, other, want) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool sameFile(const struct stat& first, const struct stat& second) {
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool isInputFile(const struct stat& found, int reader, const struct stat& source, int input) {
    if (found.st_dev == source.st_dev) {
        return found.st_ino == source.st_ino;
    }
    if (!S_ISREG(found.st_mode) || !S_ISREG(source.st_mode) || found.st_size != source.st_size) {
        return false;
    }
    return reader < 0 || firstBytesMatch(reader, input, found.st_size);
}

bool nameLeadsToInput(int directory, const char* name, std::FILE* input) {
    struct stat found;
    struct stat source;
    if (fstatat(directory, name, &found, 0) != 0 || fstat(fileno(input), &source) != 0) {
        return false;
    }
    // Contents are read only where the devices differ and the sizes agree.
    int reader = -1;
    if (found.st_dev != source.st_dev && S_ISREG(found.st_mode) && S_ISREG(source.st_mode) &&
        found.st_size == source.st_size) {
        reader = openat(directory, name, kReadFlags);
    }
    bool isInput = isInputFile(found, reader, source, fileno(input));
    if (reader >= 0) {
        close(reader);
    }
    return isInput;
}

bool outputLooksLikeInput(const OutputFile& output, std::FILE* input) {
    if (output.created) {
        return false;
    }
    int descriptor = fileno(output.held != nullptr ? output.held : output.stream);
    struct stat found;
    struct stat source;
    if (fstat(descriptor, &found) != 0 || fstat(fileno(input), &source) != 0) {
        return false;
    }
    if (found.st_dev == source.st_dev || !S_ISREG(found.st_mode) || !S_ISREG(source.st_mode) ||
        found.st_size != source.st_size) {
        return isInputFile(found, -1, source, fileno(input));
    }
    // Read through its own descriptor where it was opened to read too; else
    // through /proc, the very file, else by its name, which must still lead
    // to that file.
    if ((fcntl(descriptor, F_GETFL) & O_ACCMODE) == O_RDWR) {
        return isInputFile(found, descriptor, source, fileno(input));
    }
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    int reader = open(link, kReadFlags);
    if (reader < 0 && output.directory >= 0) {
        reader = openat(output.directory, output.name, kReadFlags);
    }
    struct stat opened;
    if (reader >= 0 && (fstat(reader, &opened) != 0 || !sameFile(opened, found))) {
        close(reader);
        reader = -1;
    }
    bool isInput = isInputFile(found, reader, source, fileno(input));
    if (reader >= 0) {
        close(reader);
    }
    return isInput;
}
