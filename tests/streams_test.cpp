// End-to-end: inputs that are streams rather than files (FIFOs, /dev/stdin,
// standard input), and outputs that would collide with standard output, the
// report's stream. The reader's and converter's tables run from a pipe too
// (report_test, convert_test).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/run.h"
#include "support/texts.h"

namespace {

using fixture::chunk;
using fixture::chunkDeclaring;
using fixture::pcmFormat;
using fixture::riffWave;
using Redirect = run::Redirect;

const std::string kSamples = fixture::noiseSamples(40000, 3);
const std::string kInput = fixture::canonical16(kSamples, 22050);
const std::string kOutput =
    fixture::outputHeader(22050, 80000) + fixture::narrowed(kSamples, 40000);

std::string report(const std::string& name, int32_t declared = 160000) {
    return texts::canonicalReport(name, 22050, 16, declared);
}

#ifndef _WIN32

struct StreamInputCase {
    const char* name;
    std::string argument;  // what the command is given as its input
    Redirect::In in;
    std::string input;
    int32_t declared;    // the "data" size the report shows
    std::string output;  // the expected output file
};

void PrintTo(const StreamInputCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<StreamInputCase> streamInputCases() {
    // A placeholder size: the header can only be written once the FIFO ends.
    const std::string streamed = riffWave(chunk("fmt ", pcmFormat(22050, 16)) +
                                          chunkDeclaring("data", 0xFFFFFFFF, kSamples));
    return {
        {"Fifo", "feed.fifo", Redirect::In::kFifo, kInput, 160000, kOutput},
        {"FifoWithPlaceholderSize", "feed.fifo", Redirect::In::kFifo, streamed, -1, kOutput},
        {"DevStdinOnAPipe", "/dev/stdin", Redirect::In::kPipe, kInput, 160000, kOutput},
        {"DevStdinOnAFile", "/dev/stdin", Redirect::In::kFile, kInput, 160000, kOutput},
        {"DashOnAFile", "-", Redirect::In::kFile, kInput, 160000, kOutput},
    };
}

class StreamInputTest : public testing::TestWithParam<StreamInputCase> {};

TEST_P(StreamInputTest, ConvertsAsFromAFile) {
    const StreamInputCase& c = GetParam();
    std::filesystem::path dir = fixture::scratchDir();
    Redirect redirect;
    redirect.in = c.in;
    redirect.bytes = c.input;
    if (c.in == Redirect::In::kFifo) {
        redirect.path = c.argument;
    } else if (c.in == Redirect::In::kFile) {
        redirect.path = "source.wav";
        fixture::writeFile(dir / "source.wav", c.input);
    }

    run::Result result = run::kenrowRedirected({c.argument, "out.wav"}, dir, redirect);

    EXPECT_EQ(result.out,
              run::text(report(c.argument, c.declared) + texts::converted(c.argument, "out.wav")));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(fixture::readFile(dir / "out.wav"), c.output);
}

INSTANTIATE_TEST_SUITE_P(Streams, StreamInputTest, testing::ValuesIn(streamInputCases()),
                         [](const testing::TestParamInfo<StreamInputCase>& info) {
                             return std::string(info.param.name);
                         });

#endif

// Standard input that holds nothing (NUL on Windows, /dev/null elsewhere)
// reads as an empty file.
TEST(StandardInput, EmptyDeviceIsAShortRead) {
    std::filesystem::path dir = fixture::scratchDir();

    run::Result result = run::kenrow({"-", "out.wav"}, dir);

    EXPECT_EQ(result.out, run::text(texts::pathLine("-")));
    EXPECT_EQ(result.err, run::text(texts::readFailed(0)));
    EXPECT_EQ(result.status, run::kFailureStatus);
    EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
}

// "-" is standard input; a file of that name is still reachable as ./-.
TEST(StandardInput, FileNamedDashIsReachableByItsPath) {
    std::filesystem::path dir = fixture::scratchDir();
    fixture::writeFile(dir / "-", kInput);

    run::Result result = run::kenrow({"./-", "out.wav"}, dir);

    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(fixture::readFile(dir / "out.wav"), kOutput);
}

// Standard input is the output file: opening the output would empty it
// before a sample is read.
TEST(StandardInput, SameFileAsTheOutputIsRefused) {
    std::filesystem::path dir = fixture::scratchDir();
    fixture::writeFile(dir / "out.wav", kInput);
    Redirect redirect;
    redirect.in = Redirect::In::kFile;
    redirect.path = "out.wav";

    run::Result result = run::kenrowRedirected({"-", "out.wav"}, dir, redirect);

    EXPECT_EQ(result.out, run::text(report("-")));
    EXPECT_EQ(result.err, run::text(texts::sameFile()));
    EXPECT_EQ(result.status, run::kFailureStatus);
    EXPECT_EQ(fixture::readFile(dir / "out.wav"), kInput);
}

struct OutputCase {
    const char* name;
    std::string output;   // the output argument
    bool stdoutIntoFile;  // standard output into `stdoutFile` ("> file")
    std::string stdoutFile;
    bool stdoutIntoPipe;
};

void PrintTo(const OutputCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<OutputCase> refusedOutputCases() {
    return {
        {"DashIsStandardOutput", "-", false, "", false},
        {"RedirectedIntoTheOutput", "out.wav", true, "out.wav", false},
#ifndef _WIN32
        {"DevStdoutIntoAFile", "/dev/stdout", true, "report.txt", false},
        {"DevStdoutIntoAPipe", "/dev/stdout", false, "", true},
#endif
    };
}

class RefusedOutputTest : public testing::TestWithParam<OutputCase> {};

// The report would overwrite the samples, or be mixed into them: refused
// before the output is opened, and standard output keeps the report alone.
TEST_P(RefusedOutputTest, ReportIsNotWrittenOverTheSamples) {
    const OutputCase& c = GetParam();
    std::filesystem::path dir = fixture::scratchDir();
    fixture::writeFile(dir / "in.wav", kInput);
    Redirect redirect;
    if (c.stdoutIntoFile) {
        redirect.outFile = dir / c.stdoutFile;
    }
    redirect.outToPipe = c.stdoutIntoPipe;

    run::Result result = run::kenrowRedirected({"in.wav", c.output}, dir, redirect);

    EXPECT_EQ(result.out, run::text(report("in.wav")));
    EXPECT_EQ(result.err, run::text(texts::sameAsStandardOutput()));
    EXPECT_EQ(result.status, run::kFailureStatus);
    EXPECT_FALSE(std::filesystem::exists(dir / "-"));
}

INSTANTIATE_TEST_SUITE_P(Outputs, RefusedOutputTest, testing::ValuesIn(refusedOutputCases()),
                         [](const testing::TestParamInfo<OutputCase>& info) {
                             return std::string(info.param.name);
                         });

// Standard output or error that leads to the input file itself: the report,
// or a message, would be written into the input (after its samples with
// ">>", over its RIFF header with "1<>"), leaving a file other programs may
// no longer read. Refused before a byte of the report, whatever the input's
// spelling; when standard error is the input, without a word. The input is
// left as it was, and no output is made.
struct ReportIntoInputCase {
    const char* name;
    std::string input;          // the input argument
    bool inputOnStandardInput;  // standard input reads in.wav ("< in.wav")
    bool outIntoInput;          // ">> in.wav"
    bool errIntoInput;          // "2>> in.wav"
};

void PrintTo(const ReportIntoInputCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<ReportIntoInputCase> reportIntoInputCases() {
    return {
        {"StandardOutput", "in.wav", false, true, false},
        {"StandardError", "in.wav", false, false, true},
        {"Both", "in.wav", false, true, true},
        {"StandardOutputByAHardLink", "link.wav", false, true, false},
        {"StandardOutputWithTheInputOnStandardInput", "-", true, true, false},
        {"StandardErrorWithTheInputOnStandardInput", "-", true, false, true},
    };
}

class ReportIntoInputTest : public testing::TestWithParam<ReportIntoInputCase> {};

TEST_P(ReportIntoInputTest, IsRefusedBeforeTheReport) {
    const ReportIntoInputCase& c = GetParam();
    std::filesystem::path dir = fixture::scratchDir();
    fixture::writeFile(dir / "in.wav", kInput);
    std::filesystem::create_hard_link(dir / "in.wav", dir / "link.wav");
    Redirect redirect;
    if (c.inputOnStandardInput) {
        redirect.in = Redirect::In::kFile;
        redirect.path = "in.wav";
    }
    if (c.outIntoInput) {
        redirect.outFile = dir / "in.wav";
        redirect.outAppend = true;
    }
    if (c.errIntoInput) {
        redirect.errFile = dir / "in.wav";
    }

    run::Result result = run::kenrowRedirected({c.input, "out.wav"}, dir, redirect);

    EXPECT_EQ(result.status, run::kFailureStatus);
    EXPECT_EQ(result.err, c.errIntoInput ? "" : run::text(texts::inputSameAsStandardOutput()));
    EXPECT_EQ(fixture::readFile(dir / "in.wav"), kInput);
    if (!c.outIntoInput) {
        EXPECT_EQ(result.out, "");
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
}

INSTANTIATE_TEST_SUITE_P(Streams, ReportIntoInputTest, testing::ValuesIn(reportIntoInputCases()),
                         [](const testing::TestParamInfo<ReportIntoInputCase>& info) {
                             return std::string(info.param.name);
                         });

#ifndef _WIN32
// The same from a shell, by the spellings only a shell makes: standard output
// opened for reading and writing at the input's first byte, a symbolic link,
// /dev/stdin, and both streams into the input at once.
TEST(ReportIntoInput, IsRefusedByAnySpelling) {
    struct ShellCase {
        const char* script;  // "$@" is the command
        bool silent;         // standard error is the input
    };
    for (const ShellCase& c : {
             ShellCase{"\"$@\" in.wav out.wav 1<>in.wav", false},
             ShellCase{"ln -s in.wav sym.wav && \"$@\" sym.wav out.wav >>in.wav", false},
             ShellCase{"\"$@\" /dev/stdin out.wav <in.wav 1<>in.wav", false},
             ShellCase{"\"$@\" - out.wav <in.wav 2>>in.wav", true},
             ShellCase{"\"$@\" ./in.wav out.wav 1<>in.wav 2>&1", true},
         }) {
        SCOPED_TRACE(c.script);
        std::filesystem::path dir = fixture::scratchDir();
        fixture::writeFile(dir / "in.wav", kInput);

        run::Result result = run::shell(c.script, dir);

        EXPECT_EQ(result.status, 255);
        EXPECT_EQ(result.err, c.silent ? "" : run::text(texts::inputSameAsStandardOutput()));
        EXPECT_EQ(fixture::readFile(dir / "in.wav"), kInput);
        EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
    }
}

// A character device is no file to overwrite: checking an input without
// keeping anything still works.
TEST(Output, NullDeviceWithStandardOutputThereToo) {
    std::filesystem::path dir = fixture::scratchDir();
    fixture::writeFile(dir / "in.wav", kInput);
    Redirect redirect;
    redirect.outFile = "/dev/null";

    run::Result result = run::kenrowRedirected({"in.wav", "/dev/null"}, dir, redirect);

    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
}
#endif

}  // namespace
