/*
 * Opens files by the name the system holds, refusing directories, and seeks and tells with 64-bit
 * positions through each platform's own calls.
 */
#include "wave/stream.h"

#include <sys/stat.h>

std::FILE* streamOpen(const FilePath& path, const char* mode) {
#ifdef _WIN32
    // The mode is plain ASCII ("rb", "wb"): widen it as it is.
    wchar_t wideMode[4] = {};
    // The bound stops one short of the array, so the zeroed last element always terminates the
    // wide mode; a mode longer than three characters is cut.
    for (size_t i = 0; i + 1 < sizeof wideMode / sizeof wideMode[0] && mode[i] != '\0'; ++i) {
        wideMode[i] = static_cast<wchar_t>(mode[i]);
    }
    std::FILE* stream = _wfopen(path.wide, wideMode);
#else
    std::FILE* stream = std::fopen(path.shown, mode);
#endif
    if (stream == nullptr) {
        return nullptr;
    }
#ifdef _WIN32
    struct _stat64 info;
    // If fstat fails, the stream counts as not a directory and is returned open.
    bool isDirectory = _fstat64(_fileno(stream), &info) == 0 && (info.st_mode & _S_IFDIR) != 0;
#else
    struct stat info;
    bool isDirectory = fstat(fileno(stream), &info) == 0 && S_ISDIR(info.st_mode);
#endif
    if (isDirectory) {
        std::fclose(stream);
        return nullptr;
    }
    return stream;
}

int streamSeek(std::FILE* stream, int64_t position) {
#ifdef _WIN32
    // Any nonzero result becomes -1, so callers see the same two values on both platforms.
    return _fseeki64(stream, position, SEEK_SET) == 0 ? 0 : -1;
#else
    return fseeko(stream, static_cast<off_t>(position), SEEK_SET) == 0 ? 0 : -1;
#endif
}

int64_t streamTell(std::FILE* stream) {
#ifdef _WIN32
    return _ftelli64(stream);
#else
    return static_cast<int64_t>(ftello(stream));
#endif
}
