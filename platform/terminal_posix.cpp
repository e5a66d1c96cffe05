#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "platform/standard_streams.h"
#include "platform/terminal.h"

// A name's characters are judged by their code points, which the C library
// gives as wchar_t: that is Unicode in every locale only where it says so.
#if !defined(__STDC_ISO_10646__)
#error "kenrow needs a C library whose wchar_t holds Unicode in every locale"
#endif

namespace {

// The bytes of the texts the build compiled: Shift_JIS in the default build,
// UTF-8 in a build configured for it.
#if defined(KENROW_TEXTS_SHIFT_JIS)
constexpr bool kTextsInShiftJis = true;
#else
constexpr bool kTextsInShiftJis = false;
#endif

bool codesetIsOneOf(const char* codeset, const char* const* names, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (strcasecmp(codeset, names[i]) == 0) {
            return true;
        }
    }
    return false;
}

// A terminal whose set is not UTF-8: its locale, which tells the characters
// of its set from bytes that are none (none for ASCII, whose names are read as
// UTF-8), and whether the terminal takes every byte from 0x80 to 0x9F for a
// C1 control whatever the set says.
struct TerminalSet {
    locale_t locale;
    bool c1Bytes;
};

// One for standard output, one for standard error.
TerminalSet terminalSets[2];

// The Linux text console, outside its UTF-8 mode, acts on each byte from
// 0x80 to 0x9F as a C1 control (0x9B as CSI), whatever set the locale names:
// in KOI8-R or CP1251 those bytes are letters to the locale, and in Shift_JIS
// or GB18030 the lead bytes of pairs. Known by its name in TERM, or by its
// devices (major 4: the virtual consoles, and the serial lines, whose
// terminals may do the same).
bool isLinuxConsole(int descriptor) {
    const char* term = std::getenv("TERM");
    if (term != nullptr && std::strcmp(term, "linux") == 0) {
        return true;
    }
    struct stat info;
    return fstat(descriptor, &info) == 0 && S_ISCHR(info.st_mode) && major(info.st_rdev) == 4;
}

// How the user's locale wants texts spelled. The locale is looked at on its
// own (newlocale), so that the command runs in the locale it started with; one
// that is not installed leaves C. C and POSIX name ASCII, which UTF-8
// contains, and nearly every terminal today reads UTF-8. A terminal whose set
// is the build's own bytes (Shift_JIS, in the default build) gets those; any
// other set (Shift_JIS in the UTF-8 build, EUC-JP, GB18030, Big5, the Latin
// ones) gets the UTF-8 spelling converted by the C library, which knows every
// set a locale can name. The locale stays open for judging names in its set.
StreamTreatment localeTreatment(int descriptor) {
    StreamTreatment treatment{true, true, nullptr, nullptr};
    locale_t terminal = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (terminal == static_cast<locale_t>(0)) {
        return treatment;
    }
    const char* codeset = nl_langinfo_l(CODESET, terminal);
    static const char* const kUtf8Names[] = {"UTF-8", "UTF8", "ANSI_X3.4-1968", "ASCII",
                                             "US-ASCII"};
    static const char* const kShiftJisNames[] = {"SHIFT_JIS", "SJIS", "CP932", "WINDOWS-31J"};
    TerminalSet* set = &terminalSets[descriptor == 2 ? 1 : 0];
    if (codesetIsOneOf(codeset, kUtf8Names, sizeof kUtf8Names / sizeof *kUtf8Names)) {
        // The C and POSIX locales name ASCII, and names go out as UTF-8; yet
        // the Linux console is then outside its UTF-8 mode, and a byte from
        // 0x80 to 0x9F inside a UTF-8 character is a C1 control to it.
        bool asciiOnLinuxConsole =
            !codesetIsOneOf(codeset, kUtf8Names, 2) && isLinuxConsole(descriptor);
        freelocale(terminal);
        if (asciiOnLinuxConsole) {
            *set = TerminalSet{static_cast<locale_t>(0), true};
            treatment.screenLocale = set;
        }
        return treatment;
    }
    *set = TerminalSet{terminal, isLinuxConsole(descriptor)};
    treatment.screenLocale = set;
    if (kTextsInShiftJis &&
        codesetIsOneOf(codeset, kShiftJisNames, sizeof kShiftJisNames / sizeof *kShiftJisNames)) {
        treatment.utf8 = false;
        return treatment;
    }
    // A set the C library cannot convert into keeps UTF-8, as before.
    iconv_t converter = iconv_open(codeset, "UTF-8");
    if (converter != reinterpret_cast<iconv_t>(-1)) {
        treatment.screenWriter = converter;
    }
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

// A character at the start of a name: how many bytes it takes and its code
// point, or 0 bytes where they start none.
struct NameCharacter {
    size_t length;
    char32_t codePoint;
};

// UTF-8 as the standard defines it: no overlong form, no surrogate, nothing
// past U+10FFFF. What a UTF-8 locale of the C library reads, and what a
// terminal in C or POSIX is written to as (the C locale itself would take no
// byte past ASCII, and so would show every name typed in UTF-8 as '?').
NameCharacter utf8CharacterRead(const unsigned char* bytes) {
    if (bytes[0] < 0x80) {
        return {1, bytes[0]};
    }
    size_t following = 0;
    char32_t codePoint = 0;
    char32_t least = 0;
    if (bytes[0] >= 0xC2 && bytes[0] <= 0xDF) {
        following = 1;
        codePoint = bytes[0] & 0x1Fu;
        least = 0x80;
    } else if (bytes[0] >= 0xE0 && bytes[0] <= 0xEF) {
        following = 2;
        codePoint = bytes[0] & 0x0Fu;
        least = 0x800;
    } else if (bytes[0] >= 0xF0 && bytes[0] <= 0xF4) {
        following = 3;
        codePoint = bytes[0] & 0x07u;
        least = 0x10000;
    } else {
        return {0, 0};
    }
    // A name ends in a 0 byte, which is no continuation byte: the walk stops
    // there.
    for (size_t i = 1; i <= following; ++i) {
        if ((bytes[i] & 0xC0) != 0x80) {
            return {0, 0};
        }
        codePoint = codePoint << 6 | (bytes[i] & 0x3Fu);
    }
    if (codePoint < least || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        return {0, 0};
    }
    return {following + 1, codePoint};
}

// The character at the start of `bytes` as the terminal's locale reads it.
NameCharacter localeCharacterRead(locale_t locale, const char* bytes, size_t length) {
    locale_t previous = uselocale(locale);
    std::mbstate_t state{};
    wchar_t wide = 0;
    size_t taken = std::mbrtowc(&wide, bytes, length, &state);
    uselocale(previous);
    if (taken == 0 || taken == static_cast<size_t>(-1) || taken == static_cast<size_t>(-2)) {
        return {0, 0};
    }
    return {taken, static_cast<char32_t>(wide)};
}

// Writes a name in the bytes it was given, as the person typed it in the
// terminal's own set, with a '?' for each character that would steer the
// terminal and for each byte that starts no character there: a terminal may
// act on such a byte (0x9B alone is the 8-bit CSI to one that takes C1
// controls as bytes). On the Linux console outside UTF-8 each byte from 0x80
// to 0x9F shows as '?' too, even inside a character of the set.
void terminalNameWrite(const StreamTreatment& treatment, std::FILE* file, const char* name) {
    const TerminalSet* set = static_cast<const TerminalSet*>(treatment.screenLocale);
    const size_t length = std::strlen(name);
    const char* run = name;
    for (size_t i = 0; i < length;) {
        NameCharacter character =
            set != nullptr && set->locale != static_cast<locale_t>(0)
                ? localeCharacterRead(set->locale, name + i, length - i)
                : utf8CharacterRead(reinterpret_cast<const unsigned char*>(name + i));
        bool steers = character.length == 0 || characterSteersScreen(character.codePoint);
        if (!steers && set != nullptr && set->c1Bytes) {
            for (size_t j = i; j < i + character.length && !steers; ++j) {
                unsigned char byte = static_cast<unsigned char>(name[j]);
                steers = byte >= 0x80 && byte <= 0x9F;
            }
        }
        if (!steers) {
            i += character.length;
            continue;
        }
        std::fwrite(run, 1, static_cast<size_t>(name + i - run), file);
        if (character.length > 1 && !characterSteersScreen(character.codePoint)) {
            // A character of the set that the console would take in part
            // for a control: its bytes of that range each show as '?'.
            for (size_t j = i; j < i + character.length; ++j) {
                unsigned char byte = static_cast<unsigned char>(name[j]);
                std::fputc(byte >= 0x80 && byte <= 0x9F ? '?' : byte, file);
            }
        } else {
            std::fputc('?', file);
        }
        i += character.length != 0 ? character.length : 1;
        run = name + i;
    }
    std::fwrite(run, 1, static_cast<size_t>(name + length - run), file);
}
}  // namespace

StreamTreatment streamTreatmentOf(int descriptor) {
    if (!standardStreamIsTerminal(descriptor)) {
        return StreamTreatment{false, false, nullptr, nullptr};
    }
    return localeTreatment(descriptor);
}

void screenTextWrite(const StreamTreatment& treatment, std::FILE* file, const char* text,
                     size_t length) {
    convertedTextWrite(static_cast<iconv_t>(treatment.screenWriter), file, text, length);
}

bool screenNameWrite(const StreamTreatment& treatment, std::FILE* file, const FilePath& path) {
    if (!treatment.screen) {
        return false;
    }
    terminalNameWrite(treatment, file, path.shown);
    return true;
}
