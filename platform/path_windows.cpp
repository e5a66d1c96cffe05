#include <windows.h>

#include <cwchar>

#include "platform/path.h"

namespace {

// The code page of the report's own texts: a name echoed among them is
// spelled in it, so that a redirected report is one encoding from its first
// byte to its last, whatever the system's ANSI code page.
#if defined(KENROW_TEXTS_SHIFT_JIS)
constexpr UINT kReportCodePage = 932;
#else
constexpr UINT kReportCodePage = CP_UTF8;
#endif

}  // namespace

FilePath filePathFromWide(const wchar_t* wide, char (&shown)[kShownPathBytes]) {
    // Flags 0 and no default character: the conversion Windows applies when
    // it hands an ANSI program its arguments, best fit included, here into
    // the report's code page.
    if (WideCharToMultiByte(kReportCodePage, 0, wide, -1, shown, static_cast<int>(sizeof shown),
                            nullptr, nullptr) == 0) {
        shown[0] = '\0';
    }
    return FilePath{shown, wide};
}

bool namesStandardStream(const FilePath& path) {
    return std::wcscmp(path.wide, L"-") == 0;
}
