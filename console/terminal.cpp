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

bool codesetIsOneOf(const char* codeset, const char* const* names, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (strcasecmp(codeset, names[i]) == 0) {
            return true;
        }
    }
    return false;
}

// How the user's locale wants texts spelled. A locale that is not installed
// leaves C. C and POSIX name ASCII, which UTF-8 contains, and nearly every
// terminal today reads UTF-8; a Shift_JIS locale reads the texts' own bytes
// (the default build's). Any other set (EUC-JP, GB18030, Big5, the Latin
// ones) gets the UTF-8 spelling converted by the C library, which knows every
// set a locale can name: the converter is opened while the user's locale is
// set, since its name is that locale's.
StreamTreatment localeTreatment() {
    // setlocale's answer is overwritten by the next call: keep a copy.
    char saved[256];
    const char* previous = std::setlocale(LC_CTYPE, nullptr);
    std::snprintf(saved, sizeof saved, "%s", previous != nullptr ? previous : "C");
    StreamTreatment treatment{true, true, nullptr, false};
    if (std::setlocale(LC_CTYPE, "") != nullptr) {
        const char* codeset = nl_langinfo(CODESET);
        static const char* const kUtf8Names[] = {"UTF-8", "UTF8", "ANSI_X3.4-1968", "ASCII",
                                                 "US-ASCII"};
        static const char* const kShiftJisNames[] = {"SHIFT_JIS", "SJIS", "CP932", "WINDOWS-31J"};
        if (codesetIsOneOf(codeset, kShiftJisNames,
                           sizeof kShiftJisNames / sizeof *kShiftJisNames)) {
            treatment.utf8 = false;
        } else if (!codesetIsOneOf(codeset, kUtf8Names, sizeof kUtf8Names / sizeof *kUtf8Names)) {
            // A set the C library cannot convert into keeps UTF-8, as before.
            iconv_t converter = iconv_open(codeset, "UTF-8");
            if (converter != reinterpret_cast<iconv_t>(-1)) {
                treatment.converter = converter;
                treatment.c1Bytes = strncasecmp(codeset, "ISO-8859-", 9) == 0 ||
                                    strncasecmp(codeset, "ISO8859-", 8) == 0;
            }
        }
    }
    // The rest of the run keeps the locale it started with.
    std::setlocale(LC_CTYPE, saved);
    return treatment;
}

}  // namespace

StreamTreatment streamTreatmentOf(int descriptor) {
    if (!standardStreamIsTerminal(descriptor)) {
        return StreamTreatment{false, false, nullptr, false};
    }
    return localeTreatment();
}

#endif
