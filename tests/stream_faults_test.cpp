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
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

// Why a row that runs the command under strace cannot run here, or "".
std::string whyNoStrace() {
#ifdef KENROW_LAUNCHER
    return "strace would follow the emulator, and the native build runs this";
#else
    if (std::system("strace -f -qq -o /dev/null true >/dev/null 2>&1") != 0) {
        return "strace is missing or may not trace here";
    }
    return "";
#endif
}

// Standard output's reader or its file fails in a way the command must not
// take for a good report, or must not die of.
struct ReportCase {
    const char* name;
    std::string script;  // "$@" is the command
    int64_t status;
    std::string err;
    bool strace = false;  // the script runs the command under strace
};

void PrintTo(const ReportCase& c, std::ostream* os) {
    *os << c.name;
}

class ReportStreamTest : public testing::TestWithParam<ReportCase> {};

TEST_P(ReportStreamTest, KeepsTheConversionWhole) {
    const ReportCase& c = GetParam();
    if (c.strace) {
        if (std::string why = whyNoStrace(); !why.empty()) {
            GTEST_SKIP() << why;
        }
    }
    std::filesystem::path dir = fixture::scratchDir();
    fixture::writeFile(dir / "in.wav", kInput);
    fixture::writeFile(dir / "expected.txt",
                       run::text(kReport + texts::converted("in.wav", "out.wav")));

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
        ReportCase{"ErrorsIntoAFullDevice", "\"$@\" in.wav out.wav >/dev/null 2>/dev/full", 0, ""},
        // A write interrupted before it wrote a byte (a signal the command
        // does not stop for, a FUSE file system) is written again; the
        // report is whole. (The leak check cannot run in a traced process.)
        ReportCase{
            "ReportWriteInterrupted",
            "ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\" "
            "strace -f -qq -o /dev/null -P \"$PWD/report.txt\" -e inject=write:error=EINTR:when=1 "
            "\"$@\" in.wav out.wav >report.txt && cmp -s report.txt expected.txt",
            0, "", true}),
    [](const testing::TestParamInfo<ReportCase>& info) { return info.param.name; });

// A file size limit (ulimit -f) passed in the samples: the write fails, not
// the command (SIGXFSZ would kill it). The failure is the data write's, and
// the output's name is left as it was: no file where there was none, the old
// file where there was one, and no new file beside it. An input that holds
// fewer samples than it declares meets the limit in the last buffered
// samples, flushed on their own.
TEST(FileSizeLimit, FailsTheDataWriteAndLeavesThePathAsItWas) {
    struct Case {
        const char* name;
        std::string input;
        int limitKiB;
    };
    const Case cases[] = {
        {"whole input, limit in the samples", kInput, 64},
        {"input cut short, limit in the last buffered samples",
         fixture::riffWave(fixture::chunk("fmt ", fixture::pcmFormat(22050, 16)) +
                           fixture::chunkDeclaring("data", 200000, kSamples)),
         77},
    };
    for (const Case& c : cases) {
        for (bool existed : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (existed ? ", over an older output" : ""));
            std::filesystem::path dir = fixture::scratchDir();
            fixture::writeFile(dir / "in.wav", c.input);
            if (existed) {
                fixture::writeFile(dir / "out.wav", "an older output");
            }

            run::Result result = run::shell(
                "ulimit -f " + std::to_string(c.limitKiB) + " && \"$@\" in.wav out.wav", dir);

            EXPECT_EQ(result.status, 255);
            EXPECT_EQ(result.err, run::text(texts::dataWriteFailed()));
            EXPECT_EQ(std::filesystem::exists(dir / "out.wav"), existed);
            if (existed) {
                EXPECT_EQ(fixture::readFile(dir / "out.wav"), "an older output");
            }
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                                    std::filesystem::directory_iterator()),
                      existed ? 2 : 1);
        }
    }
}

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

// A parent may make the pipe of standard output non-blocking too (Node.js
// does) and read it slowly: "not ready" is waited for there as well, never a
// lost report. The pipe holds one page, and the report is longer than two.
TEST(NonBlockingOutput, ASlowReaderIsWaitedFor) {
    std::filesystem::path dir = fixture::scratchDir();
    const std::string input = manyChunksInput();
    fixture::writeFile(dir / "in.wav", input);
    int report[2];
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    ASSERT_EQ(fcntl(report[1], F_SETPIPE_SZ, 4096), 4096);
    ASSERT_EQ(fcntl(report[1], F_SETFL, fcntl(report[1], F_GETFL) | O_NONBLOCK), 0);
    std::vector<std::string> argv = run::commandLine({"in.wav", "out.wav"});
    std::vector<char*> pointers;
    for (std::string& arg : argv) {
        pointers.push_back(arg.data());
    }
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, report[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, (dir.string() + ".stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environ), 0);
    run::Reaped reaped(pid);
    posix_spawn_file_actions_destroy(&actions);
    close(report[1]);

    // 256 bytes every 2 ms: a page takes the reader 32 ms.
    std::string out;
    char buffer[256];
    for (;;) {
        ssize_t n = read(report[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        out.append(buffer, static_cast<size_t>(n));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    close(report[0]);
    int status = 0;
    waitpid(pid, &status, 0);

    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(fixture::readFile(dir.string() + ".stderr"), "");
    // The same report as a run with plenty of room gives.
    std::filesystem::path plain = fixture::scratchDir();
    fixture::writeFile(plain / "in.wav", input);
    run::Result expected = run::kenrow({"in.wav", "out.wav"}, plain);
    EXPECT_GT(out.size(), 4096u);
    EXPECT_EQ(out, expected.out);
    EXPECT_EQ(fixture::readFile(dir / "out.wav"), kOutput);
}

// A command started with a pipe as its standard input that the test feeds by
// hand, and whose end it waits for: for interrupts and for runs that overlap.
struct Started {
    pid_t pid = -1;
    int feed = -1;  // the pipe's writing end
};

// How the command is started on the pipe, beyond the defaults.
struct StartOptions {
    bool ignoreHangUp = false;  // SIGHUP ignored, as nohup starts a command
    bool nonBlocking = false;   // the pipe's reading end non-blocking, as a parent may make it
    // Programs the command is started through, each starting the next:
    // strace to slow a system call down, `timeout` as a person's wrapper.
    std::vector<std::string> wrappers;
};

Started startOnPipe(const std::vector<std::string>& args, const std::filesystem::path& dir,
                    const StartOptions& options = StartOptions{}) {
    Started started;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return started;
    }
    if (options.nonBlocking) {
        fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    }
    std::vector<std::string> argv = run::commandLine(args);
    argv.insert(argv.begin(), options.wrappers.begin(), options.wrappers.end());
    if (!options.wrappers.empty()) {
        // Found on the PATH, as a shell finds them.
        argv.insert(argv.begin(), "/usr/bin/env");
    }
    if (options.ignoreHangUp) {
        // A signal ignored stays ignored across exec.
        argv.insert(argv.begin(), {"/bin/sh", "-c", "trap '' HUP; exec \"$@\"", "sh"});
    }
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
    for (int signal : run::kDefaultSignals) {
        sigaddset(&defaults, signal);
    }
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

// Waits for the command's end, but not forever: a command that still waits
// after a minute is killed, and that is the test's failure.
bool endsWithin(const Started& started, int* status) {
    for (int i = 0; i < 6000; ++i) {
        if (waitpid(started.pid, status, WNOHANG) == started.pid) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(started.pid, SIGKILL);
    waitpid(started.pid, status, 0);
    return false;
}

// The program `parent` started, found by its parent in /proc; -1 if none
// yet. A child still running its parent's program does not count: strace
// forks short-lived children of its own to probe the kernel, and a wrapper's
// child is not the command until it has run the command's program.
pid_t childOf(pid_t parent) {
    std::error_code error;
    std::filesystem::path parentProgram =
        std::filesystem::read_symlink("/proc/" + std::to_string(parent) + "/exe", error);
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string stat = fixture::readFile(entry.path() / "stat");
        // pid (name) state ppid: the name may hold spaces and parentheses.
        size_t close = stat.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        int ppid = 0;
        char state = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2 || ppid != parent) {
            continue;
        }
        std::filesystem::path program = std::filesystem::read_symlink(entry.path() / "exe", error);
        if (!error && program != parentProgram) {
            return static_cast<pid_t>(std::stoi(entry.path().filename().string()));
        }
    }
    return -1;
}

// Waits until the command has put a whole output in place: it is then past
// its samples, and soon waits for the rest of its input.
bool outputPlaced(const std::filesystem::path& output) {
    for (int i = 0; i < 4000; ++i) {
        if (std::filesystem::exists(output)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Waits until `pid` is inside a seek (lseek, or _llseek where the system
// has it), as /proc tells while the call is held up by a tracer.
bool inSeek(pid_t pid) {
    std::filesystem::path calls = "/proc/" + std::to_string(pid) + "/syscall";
    for (int i = 0; i < 6000; ++i) {
        long number = -1;
        if (std::sscanf(fixture::readFile(calls).c_str(), "%ld", &number) == 1 &&
            (number == SYS_lseek
#ifdef SYS__llseek
             || number == SYS__llseek
#endif
             )) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// The child of `parent`, waited for while its parent starts it.
pid_t childStarted(pid_t parent) {
    for (int i = 0; i < 2000; ++i) {
        if (pid_t child = childOf(parent); child > 0) {
            return child;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
}

// Signals while the command waits for a quiet pipe, after part of the
// samples (the header and 1000 frames): the output is a valid, shorter file,
// a message says so, and the command ends killed by the signal, so that a
// loop over files stops. Each row is one way a person, a terminal, a shell or
// the system ends a run.
struct InterruptCase {
    const char* name = "";
    std::vector<int> signals;  // sent in this order
    // Sent while the command is stopped: all are pending when it continues,
    // and handled before it runs on (lowest number first).
    bool together = false;
    StartOptions start;
    std::string fed = kInput.substr(0, 44 + 4000);  // before the signals
    std::string fedAfter;                           // after the signals, then the pipe is closed
    int killedBy = 0;                               // 0: exits with status 0
    // "-": no file at the name
    std::string output = fixture::outputHeader(22050, 2000) + fixture::narrowed(kSamples, 1000);
    std::string err = texts::interrupted("out.wav");
    bool closingLine = false;  // standard output ends with the closing line
    // The whole input is fed: the output is put in place before the signals,
    // and no longer open while the command drains the pipe.
    bool whole = false;
    // Sent `gapMs` after the first ones, one at a time; with `laterInSeek`,
    // as soon as the command is seen in its slowed final seek instead: it has
    // then taken the first request, and is still finishing its file.
    std::vector<int> later;
    int gapMs = 0;
    bool laterInSeek = false;
    // The final seek (the header written again) made this slow by strace,
    // so that the command is still finishing its file when `later` comes.
    int slowSeekMs = 0;
    // Started as `timeout 600 kenrow`: each of `signals` goes to the command
    // and then to timeout's process group, as a terminal's Ctrl-C does, and
    // timeout passes each on once more to the command and to the group. The
    // status is then timeout's exit code for the signal.
    bool underTimeout = false;
    // Files without a name refused, as where the system makes none: the new
    // output has a hidden name from the start.
    bool hiddenName = false;
};

void PrintTo(const InterruptCase& c, std::ostream* os) {
    *os << c.name;
}

InterruptCase stoppedBy(int signal, const char* name) {
    InterruptCase c;
    c.name = name;
    c.signals = {signal};
    c.killedBy = signal;
    return c;
}

class InterruptTest : public testing::TestWithParam<InterruptCase> {};

TEST_P(InterruptTest, LeavesAValidFile) {
    const InterruptCase& c = GetParam();
    // SIGQUIT and SIGXCPU dump core by default: not here.
    struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    StartOptions start = c.start;
    if (c.slowSeekMs != 0) {
        if (std::string why = whyNoStrace(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        // The output's first seek (the command's only ones) tells where the
        // header ended; the second goes back to write it again.
        start.wrappers = {
            "strace",
            "-f",
            "-qq",
            "-o",
            "/dev/null",
            "-e",
            "trace=lseek",
            "-e",
            "inject=lseek:delay_enter=" + std::to_string(c.slowSeekMs * 1000) + ":when=2+"};
    }
    if (c.hiddenName) {
#ifdef KENROW_SWAP_LIBRARY
        // Set by strace for the command alone. A sanitizer's runtime wants
        // to come first; a library preloaded for a test may go before it.
        const char* asan = std::getenv("ASAN_OPTIONS");
        std::string asanOptions = std::string(asan != nullptr && *asan != '\0' ? asan : "") +
                                  (asan != nullptr && *asan != '\0' ? ":" : "") +
                                  "verify_asan_link_order=0";
        ASSERT_FALSE(start.wrappers.empty()) << "the names are set through strace";
        start.wrappers.insert(start.wrappers.begin() + 1,
                              {"-E", "LD_PRELOAD=" KENROW_SWAP_LIBRARY, "-E",
                               "KENROW_REFUSE_UNNAMED=1", "-E", "ASAN_OPTIONS=" + asanOptions});
#else
        GTEST_SKIP() << "needs the preloaded library that refuses files without a name";
#endif
    }
    if (c.underTimeout) {
        start.wrappers.insert(start.wrappers.end(), {"timeout", "600"});
    }
    std::filesystem::path dir = fixture::scratchDir();
    Started started = startOnPipe({"-", "out.wav"}, dir, start);
    ASSERT_GT(started.pid, 0);
    run::Reaped reaped(started.pid);
    feed(started, c.fed);
    // The command itself, under its wrappers; timeout leads a process group
    // of its own.
    pid_t command = started.pid;
    pid_t group = 0;
    if (c.slowSeekMs != 0) {
        command = childStarted(command);
        ASSERT_GT(command, 0);
    }
    if (c.underTimeout) {
        group = command;
        command = childStarted(command);
        ASSERT_GT(command, 0);
    }
    if (c.whole) {
        ASSERT_TRUE(outputPlaced(dir / "out.wav"));
    } else {
        ASSERT_TRUE(run::holdsNewFileIn(command, dir));
    }
    int status = 0;
    if (c.together) {
        kill(started.pid, SIGSTOP);
        ASSERT_EQ(waitpid(started.pid, &status, WUNTRACED), started.pid);
        ASSERT_TRUE(WIFSTOPPED(status));
    }
    for (int signal : c.signals) {
        kill(command, signal);
        if (group != 0) {
            kill(-group, signal);
        }
    }
    if (c.together) {
        kill(started.pid, SIGCONT);
    }
    if (c.laterInSeek) {
        ASSERT_TRUE(inSeek(command)) << "never seen in its final seek";
    }
    for (int signal : c.later) {
        std::this_thread::sleep_for(std::chrono::milliseconds(c.gapMs));
        kill(command, signal);
    }
    // The pipe stays open and quiet unless the row feeds the rest: a command
    // still waiting for it would otherwise see its end and finish alike.
    if (!c.fedAfter.empty()) {
        feed(started, c.fedAfter);
        close(started.feed);
    }
    bool ended = endsWithin(started, &status);
    if (c.fedAfter.empty()) {
        close(started.feed);
    }
    ASSERT_TRUE(ended) << "still running a minute after the signals";

    if (c.killedBy != 0 && c.underTimeout && WIFEXITED(status)) {
        // timeout may give its status for the signal rather than take it.
        EXPECT_EQ(WEXITSTATUS(status), 128 + c.killedBy);
    } else if (c.killedBy != 0) {
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), c.killedBy);
        EXPECT_FALSE(WCOREDUMP(status));
    } else {
        ASSERT_TRUE(WIFEXITED(status)) << "killed by " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    if (c.output == "-") {
        EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
    } else {
        EXPECT_EQ(fixture::readFile(dir / "out.wav"), c.output);
    }
    // However the run ended, nothing is left beside the output.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        EXPECT_EQ(entry.path().filename().string(), "out.wav");
    }
    std::string err = fixture::readFile(dir.string() + ".stderr");
#ifdef KENROW_LAUNCHER
    // qemu-user reports a program killed by a signal that dumps core on its
    // own standard error, cores off or not ("qemu: uncaught target signal 3
    // (Quit) - core dumped"): that line is the emulator's, not the command's.
    const std::string emulatorLine = "qemu: uncaught target signal ";
    if (size_t at = err.rfind(emulatorLine);
        at != std::string::npos && (at == 0 || err[at - 1] == '\n')) {
        err.erase(at);
    }
#endif
    EXPECT_EQ(err, run::text(c.err));
    if (c.closingLine) {
        std::string out = fixture::readFile(dir.string() + ".stdout");
        std::string closing = run::text(texts::converted("-", "out.wav"));
        EXPECT_EQ(out.substr(out.size() - std::min(out.size(), closing.size())), closing);
    }
}

std::vector<InterruptCase> interruptCases() {
    std::vector<InterruptCase> cases = {
        stoppedBy(SIGINT, "CtrlC"),
        stoppedBy(SIGTERM, "Terminate"),
        stoppedBy(SIGHUP, "HangUp"),
        stoppedBy(SIGQUIT, "CtrlBackslash"),
        stoppedBy(SIGUSR1, "User1"),
        stoppedBy(SIGUSR2, "User2"),
        stoppedBy(SIGALRM, "Alarm"),
        stoppedBy(SIGVTALRM, "VirtualAlarm"),
        stoppedBy(SIGPROF, "ProfilingAlarm"),
        // Sent with kill: `ulimit -t` sets both limits, and the kernel then
        // sends SIGKILL at once.
        stoppedBy(SIGXCPU, "CpuTimeLimit"),
    };
    // Closing a terminal window sends a hang-up from the shell and one from
    // the terminal; a service manager may follow one with a termination
    // request. Any of them after the first is the same request, the first
    // one's. (Two of one signal pending at once are one: this pair is what
    // can be made to arrive together.)
    InterruptCase hangUpTerminate = stoppedBy(SIGHUP, "HangUpThenTerminate");
    hangUpTerminate.signals = {SIGHUP, SIGTERM};
    hangUpTerminate.together = true;
    cases.push_back(hangUpTerminate);
    // A keypress is one request however many times it arrives: a second
    // signal in the second after the first, Ctrl-C included, is the same
    // request, even while the command is still finishing its file.
    InterruptCase twoAtOnce = stoppedBy(SIGHUP, "CtrlCWithARequestIsTheSameRequest");
    twoAtOnce.signals = {SIGHUP, SIGINT};
    twoAtOnce.together = true;
    cases.push_back(twoAtOnce);
    InterruptCase terminateThenCtrlC = stoppedBy(SIGTERM, "CtrlCATenthOfASecondAfterTerminate");
    terminateThenCtrlC.later = {SIGINT};
    terminateThenCtrlC.laterInSeek = true;
    // Slowed well within the second: a signal is taken when the system call
    // it waits behind returns.
    terminateThenCtrlC.slowSeekMs = 200;
    cases.push_back(terminateThenCtrlC);
    // `timeout 600 kenrow` and one Ctrl-C: the terminal's signal, then
    // timeout's own to the command and to the group.
    // Not traced: a tracer stands between each copy of the signal and the
    // command, and on a busy machine may hold one back past the second.
    InterruptCase wrapped = stoppedBy(SIGINT, "CtrlCUnderTimeout");
    wrapped.underTimeout = true;
    cases.push_back(wrapped);
    // Ctrl-C a second and more after the request is a person insisting: the
    // command ends at once, with no message, and its unfinished file, which
    // had no name yet, goes with it.
    InterruptCase insisting = stoppedBy(SIGINT, "CtrlCLongAfterARequestEndsAtOnce");
    insisting.later = {SIGINT};
    insisting.laterInSeek = true;
    insisting.gapMs = 1500;
    insisting.slowSeekMs = 3000;
    insisting.output = "-";
    insisting.err = "";
    cases.push_back(insisting);
    // Where the unfinished file has a hidden name, the handler removes it
    // before the command goes.
    InterruptCase insistingHidden = insisting;
    insistingHidden.name = "CtrlCLongAfterARequestEndsAtOnceUnderAHiddenName";
    insistingHidden.hiddenName = true;
    cases.push_back(insistingHidden);
    // Started by nohup: the ignored hang-up stays ignored, and the run
    // completes once the rest arrives.
    InterruptCase nohup = stoppedBy(SIGHUP, "IgnoredAtStartStaysIgnored");
    nohup.killedBy = 0;
    nohup.start.ignoreHangUp = true;
    nohup.fedAfter = kInput.substr(44 + 4000);
    nohup.output = kOutput;
    nohup.err = "";
    nohup.closingLine = true;
    cases.push_back(nohup);
    // A pipe a parent made non-blocking is waited for with poll: the
    // interrupt ends that wait as it ends a blocked read.
    InterruptCase nonBlocking = stoppedBy(SIGINT, "NonBlockingPipe");
    nonBlocking.start.nonBlocking = true;
    cases.push_back(nonBlocking);
    // After a whole conversion, the rest of a pipe is read so that its
    // producer is not killed: a signal then ends that wait. The output is
    // whole and the closing line says so; the command still ends killed by
    // the signal, so that a loop over files stops.
    InterruptCase draining = stoppedBy(SIGTERM, "WhileDrainingAfterAWholeConversion");
    draining.fed = kInput + "LIST" + std::string("\x64\0\0\0", 4) + "0123456789";
    draining.output = kOutput;
    draining.err = "";
    draining.closingLine = true;
    draining.whole = true;
    cases.push_back(draining);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptTest, testing::ValuesIn(interruptCases()),
                         [](const testing::TestParamInfo<InterruptCase>& info) {
                             return info.param.name;
                         });

// Before the output is opened, an interrupt ends the command as it always
// has: nothing to finish, nothing created.
TEST(Interrupt, BeforeTheOutputEndsTheCommand) {
    std::filesystem::path dir = fixture::scratchDir();
    Started started = startOnPipe({"-", "out.wav"}, dir);
    run::Reaped reaped(started.pid);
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

// A signal around the output's open, delivered by strace at a chosen system
// call on the output's name, so that no timing decides the moment. Before
// the output exists there is nothing to finish: no file, no message. During
// the open, before any sample, the new file beside is dropped: still no
// file at the name, and nothing to say.
TEST(Interrupt, AroundTheOutputOpen) {
#ifdef KENROW_LAUNCHER
    GTEST_SKIP() << "strace would follow the emulator, and the native build runs this";
#else
    if (std::system("strace -f -qq -o /dev/null true >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "strace is missing or may not trace here";
    }
    struct AroundCase {
        const char* when;
        const char* inject;  // strace's options for out.wav
        std::string output;  // "-": no file
        std::string err;
    };
    const AroundCase cases[] = {
        // The first call on the name is the look before the open.
        {"before the output exists", "-e inject=all:signal=SIGTERM:when=1", "-", ""},
        // The second look at the name is the open's: it must still be free.
        {"while it is opened", "-e trace=%%stat -e inject=%%stat:signal=SIGTERM:when=2", "-", ""},
    };
    for (const AroundCase& c : cases) {
        SCOPED_TRACE(c.when);
        std::filesystem::path dir = fixture::scratchDir();
        fixture::writeFile(dir / "in.wav", kInput);

        run::Result result = run::shell(std::string("strace -f -qq -o /dev/null -P out.wav ") +
                                            c.inject + " \"$@\" in.wav out.wav 2>err.txt; exit $?",
                                        dir);

        EXPECT_EQ(result.status, 128 + SIGTERM);
        if (c.output == "-") {
            EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
        } else {
            EXPECT_EQ(fixture::readFile(dir / "out.wav"), c.output);
        }
        EXPECT_EQ(fixture::readFile(dir / "err.txt"), run::text(c.err));
    }
#endif
}

// A signal that lands between two reads, the first of which brought part of
// a block, is seen at once, not when a quiet pipe next brings bytes: strace
// delivers it as the read of the samples begins, a read that returns at once
// with what the pipe holds. The pipe then stays open and quiet for 10 s.
TEST(Interrupt, BetweenTwoReadsIsSeenAtOnce) {
    if (std::string why = whyNoStrace(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    std::filesystem::path dir = fixture::scratchDir();
    fixture::writeFile(dir / "part.wav", kInput.substr(0, 44 + 4000));
    // A first run, on a pipe that ends after the frames, counts the reads up
    // to the one that brings the frames.
    const std::string script = R"(
mkfifo in.fifo || exit 1
cat part.wav >in.fifo &
strace -f -qq -o reads.txt -P "$PWD/in.fifo" -e trace=read "$@" in.fifo counted.wav >/dev/null 2>&1
wait
frames=$(awk '/ read\(/ { n++ } / = 4000$/ { print n; exit }' reads.txt)
{ cat part.wav; exec sleep 10; } >in.fifo 2>/dev/null &
writer=$!
start=$(date +%s%N)
strace -f -qq -o /dev/null -P "$PWD/in.fifo" -e inject=read:signal=SIGTERM:when=$frames \
    "$@" in.fifo out.wav >/dev/null 2>err.txt
status=$?
echo $((($(date +%s%N) - start) / 1000000)) >ms.txt
kill $writer 2>/dev/null
exit $status
)";

    run::Result result = run::shell(script, dir);

    EXPECT_EQ(result.status, 128 + SIGTERM);
    EXPECT_EQ(fixture::readFile(dir / "out.wav"),
              fixture::outputHeader(22050, 2000) + fixture::narrowed(kSamples, 1000));
    EXPECT_EQ(fixture::readFile(dir / "err.txt"), run::text(texts::interrupted("out.wav")));
    // Not the writer's 10 s: strace's own start and the command's, on a busy
    // machine.
    EXPECT_LT(std::stoi("0" + fixture::readFile(dir / "ms.txt")), 5000);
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

// Two real runs at once on one output. An existing output is held by the
// first from before its first sample: the second is refused and changes
// nothing, and the first finishes exact. A new output is taken by whichever
// run ends first (the second, here): the first then finds the name taken,
// fails with the open message, and leaves the other run's file.
TEST(TwoRuns, OnOneOutputOnlyOneLands) {
    const std::string small = fixture::canonical16(fixture::samples16({1, 2}), 8000);
    const std::string smallOutput =
        fixture::outputHeader(8000, 2) + fixture::narrowed(fixture::samples16({1, 2}), 1);
    for (bool existed : {true, false}) {
        SCOPED_TRACE(existed ? "an existing output" : "a new output");
        std::filesystem::path dir = fixture::scratchDir();
        fixture::writeFile(dir / "in.wav", small);
        if (existed) {
            fixture::writeFile(dir / "o.wav", "an older output");
        }
        std::filesystem::path firstDir = dir / "first";
        std::filesystem::create_directories(firstDir);
        Started first = startOnPipe({"-", (dir / "o.wav").string()}, firstDir);
        ASSERT_GT(first.pid, 0);
        feed(first, kInput.substr(0, 44 + 4000));
        ASSERT_TRUE(run::holdsNewFileIn(first.pid, dir));

        run::Result second = run::kenrow({"in.wav", "o.wav"}, dir);

        feed(first, kInput.substr(44 + 4000));
        close(first.feed);
        int status = waitFor(first);
        ASSERT_TRUE(WIFEXITED(status));
        std::string firstErr = fixture::readFile(firstDir.string() + ".stderr");
        if (existed) {
            EXPECT_EQ(second.status, run::kFailureStatus);
            EXPECT_EQ(second.err, run::text(texts::cannotOpenOutput("o.wav")));
            EXPECT_EQ(WEXITSTATUS(status), 0) << firstErr;
            EXPECT_EQ(fixture::readFile(dir / "o.wav"), kOutput);
        } else {
            EXPECT_EQ(second.status, 0);
            EXPECT_EQ(WEXITSTATUS(status), 255);
            EXPECT_EQ(firstErr, run::text(texts::cannotOpenOutput((dir / "o.wav").string())));
            EXPECT_EQ(fixture::readFile(dir / "o.wav"), smallOutput);
        }
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            EXPECT_NE(entry.path().filename().string().rfind(".kenrow-", 0), 0u)
                << "left behind: " << entry.path();
        }
    }
}

}  // namespace

#endif
