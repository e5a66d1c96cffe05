#include <iconv.h>
#include <langinfo.h>
#include <strings.h>

#include <cerrno>
#include <clocale>
#include <cstdio>

#include "platform/standard_streams.h"
#include "platform/terminal.h"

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
    StreamTreatment treatment{true, true, false, nullptr};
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
                treatment.screenWriter = converter;
                treatment.c1Bytes = strncasecmp(codeset, "ISO-8859-", 9) == 0 ||
                                    strncasecmp(codeset, "ISO8859-", 8) == 0;
            }
        }
    }
    // The rest of the run keeps the locale it started with.
    std::setlocale(LC_CTYPE, saved);
    return treatment;
}

// Writes UTF-8 text in the terminal's own character set, each character the
// set lacks as '?'. The locales of the C library use no set with shift
// states, so each piece converts on its own and a '?' needs no reset first.
void convertedTextWrite(iconv_t converter, std::FILE* file, const char* text, size_t length) {
    char* in = const_cast<char*>(text);
    size_t inLeft = length;
    while (inLeft > 0) {
        char converted[256];
        char* out = converted;
        size_t outLeft = sizeof converted;
        size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
        std::fwrite(converted, 1, static_cast<size_t>(out - converted), file);
        if (result == static_cast<size_t>(-1) && errno != E2BIG) {
            // A character the set lacks: one '?', then on past its bytes.
            std::fputc('?', file);
            do {
                ++in;
                --inLeft;
            } while (inLeft > 0 && (static_cast<unsigned char>(*in) & 0xC0) == 0x80);
        }
    }
}
}  // namespace

StreamTreatment streamTreatmentOf(int descriptor) {
    if (!standardStreamIsTerminal(descriptor)) {
        return StreamTreatment{false, false, false, nullptr};
    }
    return localeTreatment();
}

void screenTextWrite(const StreamTreatment& treatment, std::FILE* file, const char* text,
                     size_t length) {
    convertedTextWrite(static_cast<iconv_t>(treatment.screenWriter), file, text, length);
}

bool screenNameWrite(const StreamTreatment&, const FilePath&) {
    // A name keeps its bytes: the person typed it in the terminal's own set.
    return false;
}
