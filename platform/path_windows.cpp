#include "platform/path.h"

#include <windows.h>

#include <cwchar>

FilePath filePathFromWide(const wchar_t* wide, char (&shown)[kShownPathBytes]) {
    // Flags 0 and no default character: the same conversion Windows applies
    // when it hands an ANSI program its arguments.
    if (WideCharToMultiByte(CP_ACP, 0, wide, -1, shown, static_cast<int>(sizeof shown), nullptr,
                            nullptr) == 0) {
        shown[0] = '\0';
    }
    return FilePath{shown, wide};
}

bool namesStandardStream(const FilePath& path) {
    return std::wcscmp(path.wide, L"-") == 0;
}
