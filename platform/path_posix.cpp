/*
 * Recognizes the name "-" by its bytes, as POSIX names are.
 */
#include <cstring>

#include "platform/path.h"

bool namesStandardStream(const FilePath& path) {
    // Compares the echoed bytes, since `wide` is null off Windows.
    return std::strcmp(path.shown, "-") == 0;
}
