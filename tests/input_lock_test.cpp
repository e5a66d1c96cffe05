// End-to-end: standard input that is a file ("kenrow - out.wav < in.wav") is
// held against writers while the command reads it, as a named input is: on
// an open of its own, never through the descriptor the caller handed over,
// whose lock is the caller's. The command reads on from that descriptor, from
// where the caller left it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/run.h"
#include "support/texts.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace {

using Redirect = run::Redirect;

const std::string kSamples = fixture::noiseSamples(40000, 11);
const std::string kInput = fixture::canonical16(kSamples, 22050);
const std::string kOutput =
    fixture::outputHeader(22050, 80000) + fixture::narrowed(kSamples, 40000);

// Another program holding a file, reading or writing it, as it would on each
// system: on POSIX a lock (flock) on an open of its own, as another run of
// the command takes; on Windows an open handle that lets others read alone.
class OtherProgram {
  public:
    OtherProgram(const std::filesystem::path& path, bool writing) {
#ifdef _WIN32
        handle_ =
            CreateFileW(path.wstring().c_str(), writing ? GENERIC_WRITE : GENERIC_READ,
                        FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        holding_ = handle_ != INVALID_HANDLE_VALUE;
#else
        descriptor_ = open(path.c_str(), O_RDWR | O_CLOEXEC);
        holding_ =
            descriptor_ >= 0 && flock(descriptor_, (writing ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0;
#endif
    }
    ~OtherProgram() {
#ifdef _WIN32
        if (handle_ != INVALID_HANDLE_VALUE) {
            CloseHandle(handle_);
        }
#else
        if (descriptor_ >= 0) {
            close(descriptor_);
        }
#endif
    }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;
    bool holding() const {
        return holding_;
    }

  private:
#ifdef _WIN32
    HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
    int descriptor_ = -1;
#endif
    bool holding_ = false;
};

// A file another program writes is refused as standard input, as it is by
// name, with the input's open message; one another program reads is not.
TEST(StandardInputFile, IsRefusedWhileAnotherProgramWritesIt) {
    for (bool writing : {true, false}) {
        SCOPED_TRACE(writing ? "another program writes it" : "another program reads it");
        std::filesystem::path dir = fixture::scratchDir();
        fixture::writeFile(dir / "in.wav", kInput);
        OtherProgram other(dir / "in.wav", writing);
        ASSERT_TRUE(other.holding());
        Redirect redirect;
        redirect.in = Redirect::In::kFile;
        redirect.path = "in.wav";

        run::Result result = run::kenrowRedirected({"-", "out.wav"}, dir, redirect);

        if (writing) {
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, run::text(texts::cannotOpenInput("-")));
            EXPECT_EQ(result.status, run::kFailureStatus);
            EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
        } else {
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(fixture::readFile(dir / "out.wav"), kOutput);
        }
    }
}

#ifndef _WIN32

// Whether a lock of `operation` can be had on the file now, through an open
// of this test's own, as another run would ask; let go of at once.
bool lockable(const std::filesystem::path& path, int operation) {
    int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    bool locked = descriptor >= 0 && flock(descriptor, operation | LOCK_NB) == 0;
    if (descriptor >= 0) {
        close(descriptor);
    }
    return locked;
}

// Starts the command with `input` as its standard input and, unless it is
// -1, `output` as its standard output (else into the file beside `dir`);
// standard error goes into the file beside `dir`. The test keeps its own
// descriptors.
pid_t start(const std::vector<std::string>& args, const std::filesystem::path& dir, int input,
            int output) {
    std::vector<std::string> argv = run::commandLine(args);
    std::vector<char*> pointers;
    for (std::string& arg : argv) {
        pointers.push_back(arg.data());
    }
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, 0);
    if (output >= 0) {
        posix_spawn_file_actions_adddup2(&actions, output, 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, (dir.string() + ".stdout").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    posix_spawn_file_actions_addopen(&actions, 2, (dir.string() + ".stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The exit status, or -1 if the command did not exit.
int exitStatus(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// Reads `count` bytes, or up to the end when `count` is 0.
std::string readFrom(int descriptor, size_t count) {
    std::string bytes;
    char buffer[4096];
    while (count == 0 || bytes.size() < count) {
        size_t want = count == 0 ? sizeof buffer : std::min(sizeof buffer, count - bytes.size());
        ssize_t n = read(descriptor, buffer, want);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
}

// The race of "kenrow - a8.wav < b.wav" and "kenrow small.wav b.wav" without
// the race. The first run's input has so many empty chunks that its report
// (a line each) is far more than a pipe holds, and nobody reads that pipe
// until the other programs have been tried: the first run is held in the
// middle of its input's chunks, reading it from standard input. No one may
// lock the input for writing then, and a second run that would replace it
// is refused before it changes a byte; the first run then finishes exact.
TEST(StandardInputFile, IsLockedWhileRead) {
    std::string chunks = fixture::chunk("fmt ", fixture::pcmFormat(22050, 16));
    for (int i = 0; i < 6000; ++i) {
        chunks += fixture::chunk("JUNK", "");
    }
    const std::string many = fixture::riffWave(chunks + fixture::chunk("data", kSamples));
    std::filesystem::path dir = fixture::scratchDir();
    fixture::writeFile(dir / "many.wav", many);
    fixture::writeFile(dir / "small.wav", fixture::canonical16(fixture::samples16({1, 2}), 8000));
    std::filesystem::path firstDir = dir / "first";
    std::filesystem::create_directories(firstDir);
    int input = open((dir / "many.wav").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(input, 0);
    int report[2];
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    pid_t first = start({"-", "many-out.wav"}, firstDir, input, report[1]);
    close(input);
    close(report[1]);
    ASSERT_GT(first, 0);

    // The report has begun: the first run has its input open, and cannot
    // end its report (150 KB) before this test reads on.
    std::string head = readFrom(report[0], 4096);
    ASSERT_EQ(head.size(), 4096u);
    bool writable = lockable(dir / "many.wav", LOCK_EX);
    run::Result second = run::kenrow({"small.wav", "many.wav"}, dir);
    std::string rest = readFrom(report[0], 0);
    close(report[0]);
    int status = exitStatus(first);

    EXPECT_FALSE(writable);
    EXPECT_EQ(second.status, run::kFailureStatus);
    EXPECT_EQ(second.err, run::text(texts::cannotOpenOutput("many.wav")));
    EXPECT_EQ(fixture::readFile(dir / "many.wav"), many);
    EXPECT_EQ(status, 0) << fixture::readFile(firstDir.string() + ".stderr");
    EXPECT_EQ(fixture::readFile(firstDir / "many-out.wav"), kOutput);
    EXPECT_EQ(head.size() + rest.size(),
              run::text(texts::canonicalReport("-", 22050, 16, 160000) +
                        texts::converted("-", "many-out.wav"))
                      .size() +
                  6000 * run::text(texts::otherChunkLine("JUNK", 0)).size());
    // Once the command has ended, the lock has gone with it.
    EXPECT_TRUE(lockable(dir / "many.wav", LOCK_EX));
}

// The descriptor the caller hands over is the caller's: a lock it holds
// there stays as it was (a lock taken through it would turn the caller's
// exclusive lock into a shared one), and one it does not hold is not left
// there once the command has ended, while the caller keeps the descriptor.
// A caller's exclusive lock is another writer's to the command, as for a
// named input: refused.
TEST(StandardInputFile, CallersOwnLockIsLeftAlone) {
    struct LockCase {
        const char* name;
        int callerLock;  // 0 for none
    };
    for (const LockCase& c :
         {LockCase{"no lock", 0}, LockCase{"shared", LOCK_SH}, LockCase{"exclusive", LOCK_EX}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::path dir = fixture::scratchDir();
        fixture::writeFile(dir / "in.wav", kInput);
        int caller = open((dir / "in.wav").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(caller, 0);
        if (c.callerLock != 0) {
            ASSERT_EQ(flock(caller, c.callerLock | LOCK_NB), 0);
        }

        pid_t pid = start({"-", "out.wav"}, dir, caller, -1);
        ASSERT_GT(pid, 0);
        int status = exitStatus(pid);

        if (c.callerLock == LOCK_EX) {
            EXPECT_EQ(status, 255);
            EXPECT_EQ(fixture::readFile(dir.string() + ".stderr"),
                      run::text(texts::cannotOpenInput("-")));
            EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
        } else {
            EXPECT_EQ(status, 0) << fixture::readFile(dir.string() + ".stderr");
            EXPECT_EQ(fixture::readFile(dir / "out.wav"), kOutput);
        }
        EXPECT_EQ(lockable(dir / "in.wav", LOCK_EX), c.callerLock == 0);
        EXPECT_EQ(lockable(dir / "in.wav", LOCK_SH), c.callerLock != LOCK_EX);
        close(caller);
    }
}

// Reading starts where the caller left standard input, as it always has, and
// goes on through the caller's descriptor: the caller finds it after the
// samples read.
TEST(StandardInputFile, IsReadFromWhereTheCallerLeftIt) {
    const std::string prefix(100, 'x');
    std::filesystem::path dir = fixture::scratchDir();
    fixture::writeFile(dir / "in.wav", prefix + kInput);
    int caller = open((dir / "in.wav").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(caller, 0);
    ASSERT_EQ(lseek(caller, static_cast<off_t>(prefix.size()), SEEK_SET),
              static_cast<off_t>(prefix.size()));

    pid_t pid = start({"-", "out.wav"}, dir, caller, -1);
    ASSERT_GT(pid, 0);
    int status = exitStatus(pid);

    EXPECT_EQ(status, 0) << fixture::readFile(dir.string() + ".stderr");
    EXPECT_EQ(fixture::readFile(dir / "out.wav"), kOutput);
    EXPECT_EQ(lseek(caller, 0, SEEK_CUR), static_cast<off_t>(prefix.size() + kInput.size()));
    close(caller);
}

#endif

}  // namespace
