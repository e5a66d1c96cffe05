#include "console/terminal.h"

#include "platform/platform.h"

#ifdef _WIN32
#include <windows.h>

StreamTreatment streamTreatmentOf(int descriptor) {
    // GetConsoleMode succeeds only on a console handle: a file, a pipe or NUL
    // fails it. The console's code page is left alone; changing it would
    // outlive the command and alter other programs' output in that window.
    HANDLE handle = GetStdHandle(descriptor == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) {
        return StreamTreatment{false, false, nullptr};
    }
    return StreamTreatment{true, true, handle};
}

#else
#include <langinfo.h>
#include <strings.h>

#include <clocale>
#include <cstdio>

namespace {

// Whether the user's locale reads Shift_JIS. A locale that is not installed
// leaves C, whose ASCII reads as UTF-8's subset; EUC-JP and the Latin sets
// cannot read Shift_JIS either, and nearly every terminal today is UTF-8.
bool localeIsShiftJis() {
    // setlocale's answer is overwritten by the next call: keep a copy.
    char saved[256];
    const char* previous = std::setlocale(LC_CTYPE, nullptr);
    std::snprintf(saved, sizeof saved, "%s", previous != nullptr ? previous : "C");
    bool shiftJis = false;
    if (std::setlocale(LC_CTYPE, "") != nullptr) {
        const char* codeset = nl_langinfo(CODESET);
        static const char* const kShiftJisNames[] = {"SHIFT_JIS", "SJIS", "CP932", "WINDOWS-31J"};
        for (const char* name : kShiftJisNames) {
            shiftJis = shiftJis || strcasecmp(codeset, name) == 0;
        }
    }
    // The rest of the run keeps the locale it started with.
    std::setlocale(LC_CTYPE, saved);
    return shiftJis;
}

}  // namespace

StreamTreatment streamTreatmentOf(int descriptor) {
    if (!standardStreamIsTerminal(descriptor)) {
        return StreamTreatment{false, false};
    }
    return StreamTreatment{true, !localeIsShiftJis()};
}

#endif
