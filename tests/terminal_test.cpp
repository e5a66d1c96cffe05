// What a person at a terminal sees: the same lines as a pipe gets, in the
// terminal's own encoding, and nothing from a file that could drive it.
#include "support/terminal.h"

#include <gtest/gtest.h>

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
        {"ConversionInShiftJisLocale",
         kShiftJisLocale,
         OnTerminal::kBoth,
         {kName, "o.wav"},
         canonical,
         texts::canonicalReport(kName, 44100, 16, 8) + texts::converted(kName, "o.wav"),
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
         texts::usage(),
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
    if (std::string(c.locale) == kShiftJisLocale && !run::localeAvailable(kShiftJisLocale)) {
        GTEST_SKIP() << "locale " << kShiftJisLocale << " cannot be loaded here; make it with "
                     << "localedef --no-warnings=ascii -i ja_JP -f SHIFT_JIS " << kShiftJisLocale;
    }
    std::filesystem::path dir = fixture::scratchDir();
    fixture::writeFile(dir / kName, c.input);

    run::Result result = run::kenrowOnTerminal(c.args, dir, c.locale, c.streams);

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
    std::filesystem::path dir = fixture::scratchDir();
    const std::string escape = "\x1b[2J";
    const std::string controls = std::string("\x9b\x07") + "a\xff";
    fixture::writeFile(dir / "in.wav",
                       riffWave(chunk(escape, "") + chunk(controls, "") +
                                chunk("fmt ", pcmFormat(44100, 16)) + chunk("data", kSamples)));

    run::Result screen =
        run::kenrowOnTerminal({"in.wav", "o.wav"}, dir, "C.UTF-8", run::OnTerminal::kBoth);
    EXPECT_NE(screen.out.find(textsUtf8::otherChunkLine("?[2J", 0) +
                              textsUtf8::otherChunkLine("??a?", 0)),
              std::string::npos);
    EXPECT_EQ(screen.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(screen.status, 0);

    run::Result file = run::kenrow({"in.wav", "o2.wav"}, dir);
    EXPECT_NE(file.out.find(texts::otherChunkLine(escape, 0) + texts::otherChunkLine(controls, 0)),
              std::string::npos);
    EXPECT_EQ(file.status, 0);
}

}  // namespace
