#include "platform/path.h"

#include <cstring>

bool namesStandardStream(const FilePath& path) {
    return std::strcmp(path.shown, "-") == 0;
}
