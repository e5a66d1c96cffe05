// What a person at a terminal sees: the same lines as a pipe gets, in the
// terminal's own encoding, and nothing from a file that could drive it.
#include "support/terminal.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/run.h"
#include "support/texts.h"

namespace {

using fixture::chunk;
using fixture::formatRecord;
using fixture::pcmFormat;
using fixture::riffWave;

// A locale whose character set is Shift_JIS; the run makes it with localedef.
const char* const kShiftJisLocale = "ja_JP.SJIS";

// Locales in sets the texts are converted into, which the build makes in
// KENROW_LOCALE_DIR.
const char* const kEucJpLocale = "ja_JP.EUC-JP";
const char* const kLatin1Locale = "en_US.ISO-8859-1";
const char* const kKoi8Locale = "ru_RU.KOI8-R";

bool isBuiltLocale(const std::string& locale) {
    return locale == kEucJpLocale || locale == kLatin1Locale || locale == kKoi8Locale;
}

// Why a case in `locale` cannot run here, or "" when it can.
std::string whyLocaleMissing(const std::string& locale) {
    if (locale == kShiftJisLocale && !run::localeAvailable(kShiftJisLocale)) {
        return std::string("locale ") + kShiftJisLocale + " cannot be loaded here; make it with " +
               "localedef --no-warnings=ascii -i ja_JP -f SHIFT_JIS " + kShiftJisLocale;
    }
    if (!isBuiltLocale(locale)) {
        return "";
    }
    if (!run::localeAvailable(locale, KENROW_LOCALE_DIR)) {
        return "locale " + locale + " cannot be loaded from " + KENROW_LOCALE_DIR +
               " (localedef missing, or it failed or made the wrong byte order for this target: "
               "see the .log file there)";
    }
    const std::string charset = locale.substr(locale.find('.') + 1);
    iconv_t converter = iconv_open(charset.c_str(), "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return "the C library here cannot convert UTF-8 into " + charset;
    }
    iconv_close(converter);
    return "";
}

// Stands for a name in a text converted below: the name itself does not go
// through the conversion.
const std::string kNameMark = "<name>";

// `utf8` in `charset`, as a terminal in that set must show it, with each
// kNameMark replaced by `name`, which stays as given. Every character of the
// texts exists in the sets used here.
std::string inCharset(const char* charset, const std::string& utf8, const std::string& name) {
    std::string converted;
    iconv_t converter = iconv_open(charset, "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return std::string("(no conversion into ") + charset + " here)";
    }
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    while (inLeft > 0) {
        char buffer[256];
        char* out = buffer;
        size_t outLeft = sizeof buffer;
        size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
        converted.append(buffer, static_cast<size_t>(out - buffer));
        if (result == static_cast<size_t>(-1) && errno != E2BIG) {
            converted += std::string("(not in ") + charset + ")";
            break;
        }
    }
    iconv_close(converter);
    for (size_t at = converted.find(kNameMark); at != std::string::npos;
         at = converted.find(kNameMark, at + name.size())) {
        converted.replace(at, kNameMark.size(), name);
    }
    return converted;
}

std::string inEucJp(const std::string& utf8, const std::string& name) {
    return inCharset("EUC-JP", utf8, name);
}

// What a Shift_JIS terminal shows of the texts `utf8` (in UTF-8, with
// kNameMark for `name`) or `bytes` (the build's, with `name` in them). The
// default build's bytes are Shift_JIS and reach it as they are; the UTF-8
// build converts its texts for that terminal as for any other set but UTF-8.
std::string inShiftJis(const std::string& utf8, const std::string& bytes, const std::string& name) {
#if defined(KENROW_TEXT_UTF8)
    (void)bytes;
    return inCharset("SHIFT_JIS", utf8, name);
#else
    (void)utf8;
    (void)name;
    return bytes;
#endif
}

// 音声.wav as typed on a Shift_JIS terminal: the lead bytes 0x89 and 0x90 are
// C1 controls in ISO 8859, and characters' bytes here.
const std::string kShiftJisName = "\x89\xb9\x90\xba.wav";

// 音声.wav as typed on an EUC-JP terminal.
const std::string kEucJpName = "\xb2\xbb\xc0\xbc.wav";

// A name that is not ASCII, as UTF-8 bytes: a name on POSIX is bytes, and the
// terminal must show exactly those, whatever encoding the texts take.
const std::string kName = u8"音声.wav";
const std::string kSamples = fixture::samples16({1, -1, 300, -300});

struct TerminalCase {
    const char* name;
    const char* locale;  // LC_ALL for the command; "" for no locale at all
    run::OnTerminal streams;
    std::vector<std::string> args;
    std::string input;  // the bytes of the file named kName
    std::string out;    // expected standard output (both streams for kBoth)
    std::string err;    // expected standard error when it is apart
    int64_t status;
};

std::string conversionUtf8() {
    return textsUtf8::canonicalReport(kName, 44100, 16, 8) + textsUtf8::converted(kName, "o.wav");
}

std::vector<TerminalCase> terminalCases() {
    using run::OnTerminal;
    const std::string canonical = fixture::canonical16(kSamples);
    const std::string mono = riffWave(chunk("fmt ", formatRecord(1, 1, 44100, 88200, 2, 16)));
    const std::string eightBit = riffWave(chunk("fmt ", pcmFormat(44100, 8)) + chunk("data", ""));
    const std::string monoReport = textsUtf8::pathLine(kName) + textsUtf8::fmtLine(16) +
                                   textsUtf8::formatLines(1, 1, 44100, 88200, 2, 16);
    const std::string hostile = "x\x1b]0;PWNED\x07\x1b[2Jred.wav";
    const std::string hostileShown = "x?]0;PWNED??[2Jred.wav";
    return {
        {"ConversionInUtf8Locale",
         "C.UTF-8",
         OnTerminal::kBoth,
         {kName, "o.wav"},
         canonical,
         conversionUtf8(),
         "",
         0},
        {"ConversionInCLocale",
         "C",
         OnTerminal::kBoth,
         {kName, "o.wav"},
         canonical,
         conversionUtf8(),
         "",
         0},
        {"ConversionWithNoLocaleSet",
         "",
         OnTerminal::kBoth,
         {kName, "o.wav"},
         canonical,
         conversionUtf8(),
         "",
         0},
        // Not installed: the C library falls back to C.
        {"ConversionInMissingLocale",
         "xx_XX.EUC-JP",
         OnTerminal::kBoth,
         {kName, "o.wav"},
         canonical,
         conversionUtf8(),
         "",
         0},
        // A name that would retitle the window and clear the screen.
        {"HostileNameConversionInUtf8Locale",
         "C.UTF-8",
         OnTerminal::kBoth,
         {hostile, "o.wav"},
         canonical,
         textsUtf8::canonicalReport(hostileShown, 44100, 16, 8) +
             textsUtf8::converted(hostileShown, "o.wav"),
         "",
         0},
        // Sets other than UTF-8 and Shift_JIS get the texts converted; the
        // name is shown in the bytes the person typed.
        {"ConversionInEucJpLocale",
         kEucJpLocale,
         OnTerminal::kBoth,
         {kEucJpName, "o.wav"},
         canonical,
         inEucJp(textsUtf8::canonicalReport(kNameMark, 44100, 16, 8) +
                     textsUtf8::converted(kNameMark, "o.wav"),
                 kEucJpName),
         "",
         0},
        {"RefusalInEucJpLocale",
         kEucJpLocale,
         OnTerminal::kBoth,
         {kEucJpName, "o.wav"},
         mono,
         inEucJp(textsUtf8::pathLine(kNameMark) + textsUtf8::fmtLine(16) +
                     textsUtf8::formatLines(1, 1, 44100, 88200, 2, 16) + textsUtf8::notStereo(1),
                 kEucJpName),
         "",
         run::kFailureStatus},
        {"ReportIntoFileMessageOnEucJpTerminal",
         kEucJpLocale,
         OnTerminal::kErrorOnly,
         {kEucJpName, "o.wav"},
         eightBit,
         texts::pathLine(kEucJpName) + texts::fmtLine(16) +
             texts::formatLines(1, 2, 44100, 88200, 2, 8) + texts::dataLine(0),
         inEucJp(textsUtf8::not16Bits(), ""),
         run::kFailureStatus},
        // Latin-1 has no Japanese: each character shows as one '?'.
        {"MissingInputInLatin1Locale",
         kLatin1Locale,
         OnTerminal::kBoth,
         {"caf\xe9.wav", "o.wav"},
         "",
         " caf\xe9.wav??????????.\n",
         "",
         run::kFailureStatus},
        {"ConversionInShiftJisLocale",
         kShiftJisLocale,
         OnTerminal::kBoth,
         {kShiftJisName, "o.wav"},
         canonical,
         inShiftJis(textsUtf8::canonicalReport(kNameMark, 44100, 16, 8) +
                        textsUtf8::converted(kNameMark, "o.wav"),
                    texts::canonicalReport(kShiftJisName, 44100, 16, 8) +
                        texts::converted(kShiftJisName, "o.wav"),
                    kShiftJisName),
         "",
         0},
        {"RefusalInUtf8Locale",
         "C.UTF-8",
         OnTerminal::kBoth,
         {kName, "o.wav"},
         mono,
         monoReport + textsUtf8::notStereo(1),
         "",
         run::kFailureStatus},
        {"MissingInputInUtf8Locale",
         "C.UTF-8",
         OnTerminal::kBoth,
         {u8"無い.wav", "o.wav"},
         "",
         textsUtf8::cannotOpenInput(u8"無い.wav"),
         "",
         run::kFailureStatus},
        // Standard input on a terminal would only wait for keystrokes.
        {"DashWithTerminalInputIsRefused",
         "C.UTF-8",
         OnTerminal::kBoth,
         {"-", "o.wav"},
         "",
         textsUtf8::cannotOpenInput("-"),
         "",
         run::kFailureStatus},
        {"UsageInUtf8Locale",
         "C.UTF-8",
         OnTerminal::kBoth,
         {},
         "",
         textsUtf8::usage(),
         "",
         run::kFailureStatus},
        {"UsageInShiftJisLocale",
         kShiftJisLocale,
         OnTerminal::kBoth,
         {},
         "",
         inShiftJis(textsUtf8::usage(), texts::usage(), ""),
         "",
         run::kFailureStatus},
        // A terminal as the output would get the header's bytes on the
        // screen (a sample rate of ESC [ 2 J clears it): refused before a
        // byte is written, as standard output's own when the report shares
        // the screen, else as an output that cannot be opened.
        {"OutputIsTheTerminalOfTheReport",
         "C.UTF-8",
         OnTerminal::kBoth,
         {kName, "/dev/stdout"},
         fixture::canonical16(kSamples, 0x4A325B1B),
         textsUtf8::canonicalReport(kName, 0x4A325B1B, 16, 8) + textsUtf8::sameAsStandardOutput(),
         "",
         run::kFailureStatus},
        {"OutputIsTheControllingTerminal",
         "C.UTF-8",
         OnTerminal::kBoth,
         {kName, "/dev/tty"},
         canonical,
         textsUtf8::canonicalReport(kName, 44100, 16, 8) + textsUtf8::sameAsStandardOutput(),
         "",
         run::kFailureStatus},
        {"OutputIsATerminalReportIntoFile",
         "C.UTF-8",
         OnTerminal::kErrorOnly,
         {kName, "/dev/stderr"},
         canonical,
         texts::canonicalReport(kName, 44100, 16, 8),
         textsUtf8::cannotOpenOutput("/dev/stderr"),
         run::kFailureStatus},
        // A terminal as the input would only wait for keystrokes, by any name.
        {"InputIsTheControllingTerminal",
         "C.UTF-8",
         OnTerminal::kBoth,
         {"/dev/tty", "o.wav"},
         "",
         textsUtf8::cannotOpenInput("/dev/tty"),
         "",
         run::kFailureStatus},
        {"InputIsStandardInputsTerminal",
         "C.UTF-8",
         OnTerminal::kBoth,
         {"/dev/stdin", "o.wav"},
         "",
         textsUtf8::cannotOpenInput("/dev/stdin"),
         "",
         run::kFailureStatus},
        // Each stream gets its own treatment: the report into a file keeps
        // the build's bytes, the message on the terminal is readable.
        {"ReportIntoFileMessageOnTerminal",
         "C.UTF-8",
         OnTerminal::kErrorOnly,
         {kName, "o.wav"},
         eightBit,
         texts::pathLine(kName) + texts::fmtLine(16) +
             texts::formatLines(1, 2, 44100, 88200, 2, 8) + texts::dataLine(0),
         textsUtf8::not16Bits(),
         run::kFailureStatus},
    };
}

void PrintTo(const TerminalCase& c, std::ostream* os) {
    *os << c.name;
}

class TerminalTest : public testing::TestWithParam<TerminalCase> {};

TEST_P(TerminalTest, ShowsReadableText) {
    const TerminalCase& c = GetParam();
    std::string missing = whyLocaleMissing(c.locale);
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    std::filesystem::path dir = fixture::scratchDir();
    if (!c.input.empty()) {
        fixture::writeFile(dir / c.args[0], c.input);
    }

    run::Result result = run::kenrowOnTerminal(c.args, dir, c.locale, c.streams,
                                               isBuiltLocale(c.locale) ? KENROW_LOCALE_DIR : "");

    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(Runs, TerminalTest, testing::ValuesIn(terminalCases()),
                         [](const testing::TestParamInfo<TerminalCase>& info) {
                             return std::string(info.param.name);
                         });

// A chunk identifier comes from the file: on a terminal every byte of it
// outside printable ASCII shows as '?', so that no file can clear a screen or
// retitle a window. A file or pipe still gets the bytes as they are.
TEST(TerminalSafety, ChunkIdentifierCannotDriveTheTerminal) {
    // Each side of each edge of printable ASCII, in an identifier of its own.
    struct IdByte {
        char byte;
        char shown;
    };
    const IdByte kBytes[] = {{'\x00', '?'}, {'\x1f', '?'}, {' ', ' '},    {'~', '~'},
                             {'\x7f', '?'}, {'\x80', '?'}, {'\x9b', '?'}, {'\xff', '?'}};
    std::string chunks;
    std::string onScreen;
    std::string inFile;
    const std::string escape = "\x1b[2J";
    const std::string controls = std::string("\x9b\x07") + "a\xff";
    chunks = chunk(escape, "") + chunk(controls, "");
    onScreen = textsUtf8::otherChunkLine("?[2J", 0) + textsUtf8::otherChunkLine("??a?", 0);
    inFile = texts::otherChunkLine(escape, 0) + texts::otherChunkLine(controls, 0);
    for (const IdByte& row : kBytes) {
        const std::string id = std::string("id") + row.byte + "z";
        chunks += chunk(id, "");
        onScreen += textsUtf8::otherChunkLine(std::string("id") + row.shown + "z", 0);
        inFile += texts::otherChunkLine(id, 0);
    }
    std::filesystem::path dir = fixture::scratchDir();
    fixture::writeFile(dir / "in.wav", riffWave(chunks + chunk("fmt ", pcmFormat(44100, 16)) +
                                                chunk("data", kSamples)));

    run::Result screen =
        run::kenrowOnTerminal({"in.wav", "o.wav"}, dir, "C.UTF-8", run::OnTerminal::kBoth);
    EXPECT_NE(screen.out.find(textsUtf8::pathLine("in.wav") + onScreen), std::string::npos)
        << screen.out;
    EXPECT_EQ(screen.status, 0);

    run::Result file = run::kenrow({"in.wav", "o2.wav"}, dir);
    EXPECT_NE(file.out.find(texts::pathLine("in.wav") + inFile), std::string::npos);
    EXPECT_EQ(file.status, 0);
}

// A name echoed on a terminal, judged in the terminal's own set: each
// character that would steer the terminal shows as '?' (C0, DEL, the C1
// controls however the set spells them, the bidirectional controls, the line
// and paragraph separators), and so does each byte that starts no character
// of the set. Every other character passes, so that each name shows as it
// was typed in the terminal's set. A file or pipe gets the name exactly as
// given.
struct NameCase {
    const char* label;
    const char* locale;
    std::string name;
    std::string shown;           // on the terminal
    const char* term = "xterm";  // what the terminal says it is
};

std::vector<NameCase> nameCases() {
    const std::string hostile = "x\x1b]0;PWNED\x07\x1b[2Jred.wav";
    const std::string hostileShown = "x?]0;PWNED??[2Jred.wav";
    return {
        {"HostileInUtf8", "C.UTF-8", hostile, hostileShown},
        {"FirstByteANameCanHold", "C.UTF-8", "a\x01.wav", "a?.wav"},
        {"LastC0", "C.UTF-8", "a\x1f.wav", "a?.wav"},
        {"Space", "C.UTF-8", "a .wav", "a .wav"},
        {"Tilde", "C.UTF-8", "a~.wav", "a~.wav"},
        {"Del", "C.UTF-8", "a\x7f.wav", "a?.wav"},
        {"FirstC1", "C.UTF-8", "a\xc2\x80.wav", "a?.wav"},
        {"LastC1", "C.UTF-8", "a\xc2\x9f.wav", "a?.wav"},
        {"NoBreakSpace", "C.UTF-8", "a\xc2\xa0.wav", "a\xc2\xa0.wav"},
        // 音 is E9 9F B3: a continuation byte in the C1 range is no control.
        {"KanjiWithContinuationInC1Range", "C.UTF-8", u8"音声.wav", u8"音声.wav"},
        // Bytes that are no UTF-8: 0x9B alone is the 8-bit CSI to a terminal
        // that takes C1 controls as bytes. Each shows as one '?'.
        {"LoneC1ByteInUtf8", "C.UTF-8", "a\x9b[2J.wav", "a?[2J.wav"},
        {"InvalidBytesInUtf8", "C.UTF-8", "a\x9b\xff\xc2.wav", "a???.wav"},
        // An overlong '/', a surrogate, and a character cut short at the end.
        {"OverlongSurrogateAndCutInUtf8", "C.UTF-8", "a\xc0\xaf\xed\xa0\x80.wav\xe9\x9f",
         "a?????.wav??"},
        // A four-byte character: no continuation byte is taken for a control.
        {"EmojiPasses", "C.UTF-8", u8"a🎵.wav", u8"a🎵.wav"},
        // `a<U+202E>vaw.exe` would show as `aexe.wav`.
        {"BidiControls", "C.UTF-8", u8"a\u202Ab\u202Bc\u202Cd\u202De\u202Evaw.exe",
         "a?b?c?d?e?vaw.exe"},
        {"IsolatesMarksAndArabicLetterMark", "C.UTF-8",
         u8"a\u2066b\u2067c\u2068d\u2069e\u200Ef\u200Fg\u061Ch.wav", "a?b?c?d?e?f?g?h.wav"},
        {"LineAndParagraphSeparators", "C.UTF-8", u8"a\u2028b\u2029c.wav", "a?b?c.wav"},
        // The characters each side of those, the zero-width joiner of emoji
        // sequences among them, pass.
        {"TheirNeighboursPass", "C.UTF-8",
         u8"a\u061Bb\u061Dc\u200Dd\u2010e\u2027f\u202Fg\u2065h\u206Ai.wav",
         u8"a\u061Bb\u061Dc\u200Dd\u2010e\u2027f\u202Fg\u2065h\u206Ai.wav"},
        // C and POSIX are written to as UTF-8 terminals, and their names
        // judged as UTF-8.
        {"C1InCLocale", "C", "a\xc2\x9b\x1b.wav", "a??.wav"},
        {"InvalidAndBidiInCLocale", "C", u8"a\x9b\u202Eb\u00e9.wav", u8"a??b\u00e9.wav"},
        {"HostileInShiftJis", kShiftJisLocale, hostile, hostileShown},
        // In Shift_JIS 0x80 to 0x9F are lead bytes: 音声 has 0x89 and 0x90,
        // 檗 is 9F 40, and C2 (a half-width katakana) before it is no
        // control.
        {"ShiftJisNamePasses", kShiftJisLocale, "\x89\xb9\x90\xba\xc2\x9f\x40.wav",
         "\x89\xb9\x90\xba\xc2\x9f\x40.wav"},
        // A lead byte with no trail byte after it is no character.
        {"ShiftJisLeadByteAlone", kShiftJisLocale, "a\x9b.wav\x89", "a?.wav?"},
        {"HostileInEucJp", kEucJpLocale, hostile, hostileShown},
        {"DelInEucJp", kEucJpLocale, "a\x7f.wav", "a?.wav"},
        // EUC-JP's single shifts: half-width katakana after 0x8E, JIS X 0212
        // after 0x8F.
        {"EucJpSingleShiftsPass", kEucJpLocale, "\x8e\xb1\x8f\xb0\xa1.wav",
         "\x8e\xb1\x8f\xb0\xa1.wav"},
        // Every other byte from 0x80 to 0x9F is a C1 control there, 0x9B the
        // CSI; a single shift before a byte it cannot take is no character.
        {"C1BytesInEucJp", kEucJpLocale, "a\x80\x9b\x9f\xb2\xbb.wav", "a???\xb2\xbb.wav"},
        {"SingleShiftsAloneInEucJp", kEucJpLocale,
         "a\x8e"
         "A\x8f.wav",
         "a?A?.wav"},
        {"HostileInLatin1", kLatin1Locale, hostile, hostileShown},
        // In ISO 8859 the bytes 0x80 to 0x9F are the C1 controls themselves
        // (0x9B starts a sequence as ESC [ does); 0xA0 is a character.
        {"C1BytesInLatin1", kLatin1Locale, "a\x7f\x80\x9b\x9f\xa0\xe9.wav", "a????\xa0\xe9.wav"},
        // In KOI8-R 0x80 to 0x9F are box-drawing characters, 0x9B among them:
        // a terminal that reads KOI8-R shows them.
        {"Koi8LettersPass", kKoi8Locale,
         "x\x9b"
         "2J\x9bH\xc1.wav",
         "x\x9b"
         "2J\x9bH\xc1.wav"},
        // The Linux console outside its UTF-8 mode takes each of those bytes
        // for a C1 control, whatever the set: 0x9B clears the screen. There
        // each shows as '?', alone or inside a character of the set.
        {"Koi8OnTheLinuxConsole", kKoi8Locale,
         "x\x9b"
         "2J\x9bH\xc1.wav",
         "x?2J?H\xc1.wav", "linux"},
        {"ShiftJisOnTheLinuxConsole", kShiftJisLocale, "\x89\xb9\x90\xba\xc2\x9b\x40\xe0\xa0.wav",
         "?\xb9?\xba\xc2?\x40\xe0\xa0.wav", "linux"},
        {"HostileInLatin1OnTheLinuxConsole", kLatin1Locale, hostile, hostileShown, "linux"},
        // In UTF-8 the console reads characters, not bytes.
        {"Utf8OnTheLinuxConsole", "C.UTF-8", u8"音声\x9b.wav", u8"音声?.wav", "linux"},
        // The C locale names ASCII and the names go out as given, yet the
        // console is then outside its UTF-8 mode: the 9B inside U+011B (C4 9B)
        // is a CSI to it; elsewhere the same name passes.
        {"CLocaleOnTheLinuxConsole", "C",
         "x\xc4\x9b"
         "2J.wav",
         "x\xc4?2J.wav", "linux"},
        {"CLocaleElsewhere", "C",
         "x\xc4\x9b"
         "2J.wav",
         "x\xc4\x9b"
         "2J.wav"},
    };
}

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.label;
}

// The message for a missing input named `name`, as a terminal in `locale`
// gets it.
std::string cannotOpenOnTerminal(const std::string& locale, const std::string& name) {
    if (locale == kShiftJisLocale) {
        return inShiftJis(textsUtf8::cannotOpenInput(kNameMark), texts::cannotOpenInput(name),
                          name);
    }
    if (locale == kEucJpLocale) {
        return inEucJp(textsUtf8::cannotOpenInput(kNameMark), name);
    }
    if (locale == kLatin1Locale || locale == kKoi8Locale) {
        return " " + name + "??????????.\n";
    }
    return textsUtf8::cannotOpenInput(name);
}

class NameOnTerminalTest : public testing::TestWithParam<NameCase> {};

TEST_P(NameOnTerminalTest, ShowsNoControls) {
    const NameCase& c = GetParam();
    std::string missing = whyLocaleMissing(c.locale);
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    std::filesystem::path dir = fixture::scratchDir();

    run::Result screen =
        run::kenrowOnTerminal({c.name, "o.wav"}, dir, c.locale, run::OnTerminal::kBoth,
                              isBuiltLocale(c.locale) ? KENROW_LOCALE_DIR : "", c.term);
    EXPECT_EQ(screen.out, cannotOpenOnTerminal(c.locale, c.shown));
    EXPECT_EQ(screen.status, run::kFailureStatus);

    run::Result file = run::kenrow({c.name, "o.wav"}, dir);
    EXPECT_EQ(file.err, texts::cannotOpenInput(c.name));
    EXPECT_EQ(file.status, run::kFailureStatus);
}

INSTANTIATE_TEST_SUITE_P(Names, NameOnTerminalTest, testing::ValuesIn(nameCases()),
                         [](const testing::TestParamInfo<NameCase>& info) {
                             return std::string(info.param.label);
                         });

}  // namespace
