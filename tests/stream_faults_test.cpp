// End-to-end, on POSIX systems: what a hostile or unlucky user does to the
// command's streams. Outputs that cannot go back or that are screens, report
// readers that go away or lose bytes, standard streams closed at the start,
// pipes that are not ready, interrupts, and two runs on one file.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/fixture.h"
#include "support/run.h"
#include "support/texts.h"

namespace {

using fixture::chunk;
using fixture::riffWave;
using Redirect = run::Redirect;

const std::string kSamples = fixture::noiseSamples(40000, 7);
const std::string kInput = fixture::canonical16(kSamples, 22050);
const std::string kOutput =
    fixture::outputHeader(22050, 80000) + fixture::narrowed(kSamples, 40000);
const std::string kReport = texts::canonicalReport("in.wav", 22050, 16, 160000);

// A file with so many small chunks before the samples that its report passes
// the 4 KiB a pipe or a stdio buffer takes at once.
std::string manyChunksInput() {
    std::string chunks = chunk("fmt ", fixture::pcmFormat(22050, 16));
    for (int i = 0; i < 300; ++i) {
        chunks += chunk("note", "ab");
    }
    return riffWave(chunks + chunk("data", kSamples));
}

// Standard output's reader or its file fails in a way the command must not
// take for a good report, or must not die of.
struct ReportCase {
    const char* name;
    std::string script;  // "$@" is the command
    int64_t status;
    std::string err;
};

void PrintTo(const ReportCase& c, std::ostream* os) {
    *os << c.name;
}

class ReportStreamTest : public testing::TestWithParam<ReportCase> {};

TEST_P(ReportStreamTest, KeepsTheConversionWhole) {
    const ReportCase& c = GetParam();
    std::filesystem::path dir = fixture::scratchDir();
    fixture::writeFile(dir / "in.wav", kInput);

    run::Result result = run::shell(c.script, dir);

    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, run::text(c.err));
    // The output is complete and holds nothing but the WAVE file: no report
    // written into it through a borrowed descriptor.
    EXPECT_EQ(fixture::readFile(dir / "out.wav"), kOutput);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ReportStreamTest,
    testing::Values(
        // A report that cannot be written anywhere is lost: a script reading
        // it must not take it for a whole one.
        ReportCase{"ReportIntoAFullDevice", "\"$@\" in.wav out.wav >/dev/full", 255,
                   texts::reportLost()},
        // A closed standard output swallows the report; the output file must
        // not take its descriptor and receive the report at the end.
        ReportCase{"StandardOutputClosed", "\"$@\" in.wav out.wav >&-", 0, ""},
        ReportCase{"StandardInputAndOutputClosed", "\"$@\" in.wav out.wav <&- >&-", 0, ""},
        ReportCase{"AllThreeClosed", "\"$@\" in.wav out.wav <&- >&- 2>&-", 0, ""},
        // Standard error's own failures change nothing.
        ReportCase{"ErrorsIntoAFullDevice", "\"$@\" in.wav out.wav >/dev/null 2>/dev/full", 0, ""}),
    [](const testing::TestParamInfo<ReportCase>& info) { return info.param.name; });

// A reader that has gone before the command starts (the race of `| head -c
// 10` without the race): the report is dropped and the conversion completes,
// even when the report passes what a pipe holds before the output is opened.
TEST(ReportReaderGone, ConversionCompletes) {
    for (bool many : {false, true}) {
        SCOPED_TRACE(many ? "a report over 4 KiB" : "a short report");
        std::filesystem::path dir = fixture::scratchDir();
        fixture::writeFile(dir / "in.wav", many ? manyChunksInput() : kInput);
        Redirect redirect;
        redirect.outToGonePipe = true;

        run::Result result = run::kenrowRedirected({"in.wav", "out.wav"}, dir, redirect);

        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(fixture::readFile(dir / "out.wav"), kOutput);
    }
}

// Outputs that must never receive a byte: a pipe made by the shell (process
// substitution) cannot go back for the header.
TEST(OutputRefusal, ProcessSubstitutionGetsNothing) {
    std::filesystem::path dir = fixture::scratchDir();
    fixture::writeFile(dir / "in.wav", kInput);

    run::Result result =
        run::shell("\"$@\" in.wav >(cat >got.bin) >/dev/null; status=$?; wait; exit $status", dir);

    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.err.rfind(run::text(texts::cannotWriteHeader("/dev/fd/")).substr(0, 20), 0),
              0u)
        << result.err;
    EXPECT_EQ(fixture::readFile(dir / "got.bin"), "");
}

// A parent may share a pipe whose reading end it made non-blocking: "not
// ready" is neither the end of the input nor an error.
TEST(NonBlockingInput, IsWaitedFor) {
    for (size_t piece : {size_t{1}, size_t{4093}}) {
        SCOPED_TRACE(piece);
        std::filesystem::path dir = fixture::scratchDir();
        Redirect redirect;
        redirect.in = Redirect::In::kPipe;
        redirect.bytes = kInput;
        redirect.inNonBlocking = true;
        // One byte at a time only through the header: each piece costs a pause.
        redirect.producerPiece = piece;
        if (piece == 1) {
            redirect.bytes = kInput.substr(0, 60);
        }

        run::Result result = run::kenrowRedirected({"-", "out.wav"}, dir, redirect);

        if (piece == 1) {
            // 60 bytes: the header and 4 frames, then the end.
            EXPECT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(fixture::readFile(dir / "out.wav"),
                      fixture::outputHeader(22050, 8) + fixture::narrowed(kSamples, 4));
        } else {
            EXPECT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(result.out, run::text(texts::canonicalReport("-", 22050, 16, 160000) +
                                            texts::converted("-", "out.wav")));
            EXPECT_EQ(fixture::readFile(dir / "out.wav"), kOutput);
        }
    }
}

// A command started with a pipe as its standard input that the test feeds by
// hand, and whose end it waits for: for interrupts and for runs that overlap.
struct Started {
    pid_t pid = -1;
    int feed = -1;  // the pipe's writing end
};

Started startOnPipe(const std::vector<std::string>& args, const std::filesystem::path& dir) {
    Started started;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return started;
    }
    std::vector<std::string> argv = run::commandLine(args);
    std::vector<char*> pointers;
    for (std::string& arg : argv) {
        pointers.push_back(arg.data());
    }
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, (dir.string() + ".stdout").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (dir.string() + ".stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGHUP);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    if (posix_spawn(&started.pid, argv[0].c_str(), &actions, &attributes, pointers.data(),
                    environ) != 0) {
        started.pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(fds[0]);
    started.feed = fds[1];
    return started;
}

void feed(const Started& started, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(started.feed, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            return;
        }
        done += static_cast<size_t>(n);
    }
}

int waitFor(const Started& started) {
    int status = 0;
    waitpid(started.pid, &status, 0);
    return status;
}

// Waits until the command has created `output`: it is then past its input's
// header and holds its output, and soon waits for more samples.
bool outputStarted(const std::filesystem::path& output) {
    for (int i = 0; i < 2000; ++i) {
        if (std::filesystem::exists(output)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// An interrupt while the command waits for a quiet pipe, after part of the
// samples: the output is a valid, shorter file, a message says so, and the
// command ends killed by the signal, so that a loop over files stops.
TEST(Interrupt, LeavesAValidShorterFile) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        std::filesystem::path dir = fixture::scratchDir();
        Started started = startOnPipe({"-", "out.wav"}, dir);
        ASSERT_GT(started.pid, 0);
        // The header and 1000 frames, then the producer falls quiet.
        feed(started, kInput.substr(0, 44 + 4000));
        ASSERT_TRUE(outputStarted(dir / "out.wav"));
        kill(started.pid, signal);
        int status = waitFor(started);
        close(started.feed);

        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_EQ(fixture::readFile(dir / "out.wav"),
                  fixture::outputHeader(22050, 2000) + fixture::narrowed(kSamples, 1000));
        EXPECT_EQ(fixture::readFile(dir.string() + ".stderr"),
                  run::text(texts::interrupted("out.wav")));
    }
}

// Before the output is opened, an interrupt ends the command as it always
// has: nothing to finish, nothing created.
TEST(Interrupt, BeforeTheOutputEndsTheCommand) {
    std::filesystem::path dir = fixture::scratchDir();
    Started started = startOnPipe({"-", "out.wav"}, dir);
    ASSERT_GT(started.pid, 0);
    feed(started, kInput.substr(0, 20));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(started.pid, SIGINT);
    int status = waitFor(started);
    close(started.feed);

    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
    EXPECT_EQ(fixture::readFile(dir.string() + ".stderr"), "");
}

// Holds a lock on a file the way another run of the command would.
struct HeldLock {
    explicit HeldLock(const std::filesystem::path& path, int operation)
        : fd(open(path.c_str(), O_RDWR | O_CLOEXEC)) {
        locked = fd >= 0 && flock(fd, operation | LOCK_NB) == 0;
    }
    ~HeldLock() {
        if (fd >= 0) {
            close(fd);
        }
    }
    int fd;
    bool locked = false;
};

// While a run reads its input, no one may write it; while it writes its
// output, no one else may open it. A refused run changes nothing.
TEST(TwoRuns, OneFileIsRefusedToTheSecond) {
    const std::string kept = "another run's file";
    struct LockCase {
        const char* name;
        std::vector<std::string> args;
        const char* lockedFile;
        int operation;  // what the other run holds
        std::string err;
    };
    const LockCase cases[] = {
        // Another run writes this output.
        {"OutputBeingWritten",
         {"in.wav", "busy.wav"},
         "busy.wav",
         LOCK_EX,
         texts::cannotOpenOutput("busy.wav")},
        // Another run reads this output as its input.
        {"OutputBeingRead",
         {"in.wav", "busy.wav"},
         "busy.wav",
         LOCK_SH,
         texts::cannotOpenOutput("busy.wav")},
        // Another run writes this input.
        {"InputBeingWritten",
         {"busy.wav", "out.wav"},
         "busy.wav",
         LOCK_EX,
         texts::cannotOpenInput("busy.wav")},
    };
    for (const LockCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::path dir = fixture::scratchDir();
        fixture::writeFile(dir / "in.wav", kInput);
        fixture::writeFile(dir / "busy.wav", c.args[0] == "busy.wav" ? kInput : kept);
        HeldLock lock(dir / c.lockedFile, c.operation);
        ASSERT_TRUE(lock.locked);

        run::Result result = run::kenrow(c.args, dir);

        EXPECT_EQ(result.status, run::kFailureStatus);
        EXPECT_EQ(result.err, run::text(c.err));
        if (c.args[1] == "busy.wav") {
            EXPECT_EQ(fixture::readFile(dir / "busy.wav"), kept);
        } else {
            EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
        }
    }
}

// Two real runs at once on one output: the one that holds it finishes exact.
TEST(TwoRuns, TheSecondOnOneOutputIsRefused) {
    std::filesystem::path dir = fixture::scratchDir();
    fixture::writeFile(dir / "in.wav", fixture::canonical16(fixture::samples16({1, 2}), 8000));
    std::filesystem::path firstDir = dir / "first";
    std::filesystem::create_directories(firstDir);
    Started first = startOnPipe({"-", (dir / "o.wav").string()}, firstDir);
    ASSERT_GT(first.pid, 0);
    feed(first, kInput.substr(0, 44 + 4000));
    ASSERT_TRUE(outputStarted(dir / "o.wav"));

    run::Result second = run::kenrow({"in.wav", "o.wav"}, dir);

    feed(first, kInput.substr(44 + 4000));
    close(first.feed);
    int status = waitFor(first);
    EXPECT_EQ(second.status, run::kFailureStatus);
    EXPECT_EQ(second.err, run::text(texts::cannotOpenOutput("o.wav")));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(fixture::readFile(dir / "o.wav"), kOutput);
}

}  // namespace

#endif
