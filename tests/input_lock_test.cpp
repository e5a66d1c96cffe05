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

// How another program holds the file.
enum class Hold {
    kReads,            // open for reading
    kWrites,           // open for writing, taking no lock
    kLocksForWriting,  // locked for writing, as a run writing it would
};

// Another program holding a file as it would on each system: on POSIX an
// open of its own, with a lock (flock) for reading or writing as another run
// of the command takes one; on Windows a handle that lets others read alone,
// and for writing with a lock an exclusive byte-range lock over the whole
// file, the lock kenrow's writers try.
class OtherProgram {
  public:
    OtherProgram(const std::filesystem::path& path, Hold hold) {
#ifdef _WIN32
        bool locks = hold == Hold::kLocksForWriting;
        DWORD access = hold == Hold::kReads ? GENERIC_READ
                       : locks              ? GENERIC_READ | GENERIC_WRITE
                                            : GENERIC_WRITE;
        handle_ = CreateFileW(path.wstring().c_str(), access,
                              locks ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        OVERLAPPED whole{};
        holding_ =
            handle_ != INVALID_HANDLE_VALUE &&
            (!locks || LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                                  MAXDWORD, MAXDWORD, &whole) != 0);
#else
        descriptor_ = open(path.c_str(), (hold == Hold::kReads ? O_RDONLY : O_RDWR) | O_CLOEXEC);
        int lock = hold == Hold::kReads ? LOCK_SH : hold == Hold::kLocksForWriting ? LOCK_EX : 0;
        holding_ = descriptor_ >= 0 && (lock == 0 || flock(descriptor_, lock | LOCK_NB) == 0);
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

// A file another program has locked for writing is refused as standard
// input, as it is by name, with the input's open message. One another
// program reads, or has open for writing without a lock, is not: on Windows
// a share mode cannot tell the caller's own handles from another program's,
// so `-` shares the file with everyone and holds it by a lock instead.
TEST(StandardInputFile, IsRefusedOnlyWhileAnotherProgramLocksItForWriting) {
    struct HoldCase {
        const char* name;
        Hold hold;
    };
    for (const HoldCase& c :
         {HoldCase{"another program reads it", Hold::kReads},
          HoldCase{"another program has it open for writing", Hold::kWrites},
          HoldCase{"another program locks it for writing", Hold::kLocksForWriting}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::path dir = fixture::scratchDir();
        fixture::writeFile(dir / "in.wav", kInput);
        OtherProgram other(dir / "in.wav", c.hold);
        ASSERT_TRUE(other.holding());
        Redirect redirect;
        redirect.in = Redirect::In::kFile;
        redirect.path = "in.wav";

        run::Result result = run::kenrowRedirected({"-", "out.wav"}, dir, redirect);

        if (c.hold == Hold::kLocksForWriting) {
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

// The caller's own read/write temporary file, still open in the caller (on
// Windows with DELETE access, as Python's tempfile.TemporaryFile() hands it
// over): the caller's handles are never a reason to refuse `-`.
TEST(StandardInputFile, CallersOwnTemporaryFileConverts) {
    std::filesystem::path dir = fixture::scratchDir();
    Redirect redirect;
    redirect.in = Redirect::In::kTemporaryFile;
    redirect.path = "temporary.wav";
    redirect.bytes = kInput;

    run::Result result = run::kenrowRedirected({"-", "out.wav"}, dir, redirect);

    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(fixture::readFile(dir / "out.wav"), kOutput);
}

// The first run's input for the tests that hold it in the middle of its
// input: so many empty chunks that its report (a line each, 150 KB) is far
// more than a pipe holds. Nobody reads that pipe until the other programs
// have been tried, so the run waits there, its input open.
const std::string kManyChunks = [] {
    std::string chunks = fixture::chunk("fmt ", fixture::pcmFormat(22050, 16));
    for (int i = 0; i < 6000; ++i) {
        chunks += fixture::chunk("JUNK", "");
    }
    return fixture::riffWave(chunks + fixture::chunk("data", kSamples));
}();

// All the report of the run on kManyChunks.
size_t manyChunksReportSize() {
    return run::text(texts::canonicalReport("-", 22050, 16, 160000) +
                     texts::converted("-", "many-out.wav"))
               .size() +
           6000 * run::text(texts::otherChunkLine("JUNK", 0)).size();
}

#ifdef _WIN32

// Starts the command with `input` as its standard input and `output` as its
// standard output; standard error goes into the file beside `dir`. The test
// keeps its own handles.
HANDLE start(const std::vector<std::wstring>& args, const std::filesystem::path& dir, HANDLE input,
             HANDLE output) {
    std::wstring commandLine = L"kenrow.exe";
    for (const std::wstring& arg : args) {
        commandLine += L" " + arg;
    }
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE error = CreateFileW((dir.wstring() + L".stderr").c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                               &inherited, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = error;
    PROCESS_INFORMATION process{};
    std::string exe = run::hostPath(KENROW_EXE);
    bool started =
        CreateProcessW(std::wstring(exe.begin(), exe.end()).c_str(), commandLine.data(), nullptr,
                       nullptr, TRUE, 0, nullptr, dir.wstring().c_str(), &startup, &process) != 0;
    CloseHandle(error);
    if (!started) {
        return nullptr;
    }
    CloseHandle(process.hThread);
    return process.hProcess;
}

// Reads `count` bytes, or up to the end when `count` is 0.
std::string readFrom(HANDLE pipe, size_t count) {
    std::string bytes;
    char buffer[4096];
    while (count == 0 || bytes.size() < count) {
        DWORD want = static_cast<DWORD>(count == 0 ? sizeof buffer
                                                   : std::min(sizeof buffer, count - bytes.size()));
        DWORD got = 0;
        if (ReadFile(pipe, buffer, want, &got, nullptr) == 0 || got == 0) {
            break;
        }
        bytes.append(buffer, got);
    }
    return bytes;
}

// Whether another program that opens the file sharing everything can lock
// it for writing now (an exclusive byte-range lock over the whole file, as a
// run writing it tries); let go of at once. Windows also fails such a
// program's writes while the command holds the file; Wine checks byte-range
// locks only against other locks.
bool lockableForWriting(const std::filesystem::path& path) {
    HANDLE file = CreateFileW(path.wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    OVERLAPPED whole{};
    bool locked = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                             MAXDWORD, &whole) != 0;
    CloseHandle(file);
    return locked;
}

// "kenrow - a8.wav < b.wav" from a caller that has b.wav open for reading
// and writing, sharing it with everyone (as a read/write temporary file is),
// held in the middle of its input as on POSIX. Share modes cannot keep other
// programs out then: the shared byte-range lock does. Another program that
// opens the file cannot lock it for writing, and a second run that would
// replace it is refused before it changes a byte; the first run then
// finishes exact, and once it has ended the lock has gone with it.
TEST(StandardInputFile, IsLockedWhileReadThoughShared) {
    std::filesystem::path dir = fixture::scratchDir();
    fixture::writeFile(dir / "many.wav", kManyChunks);
    fixture::writeFile(dir / "small.wav", fixture::canonical16(fixture::samples16({1, 2}), 8000));
    std::filesystem::path firstDir = dir / "first";
    std::filesystem::create_directories(firstDir);
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE input =
        CreateFileW((dir / "many.wav").wstring().c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherited,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(input, INVALID_HANDLE_VALUE);
    HANDLE reportRead = nullptr;
    HANDLE reportWrite = nullptr;
    ASSERT_NE(CreatePipe(&reportRead, &reportWrite, &inherited, 0), 0);
    SetHandleInformation(reportRead, HANDLE_FLAG_INHERIT, 0);
    HANDLE first = start({L"-", L"many-out.wav"}, firstDir, input, reportWrite);
    CloseHandle(reportWrite);
    ASSERT_NE(first, nullptr);

    std::string head = readFrom(reportRead, 4096);
    ASSERT_EQ(head.size(), 4096u);
    bool writable = lockableForWriting(dir / "many.wav");
    run::Result second = run::kenrow({"small.wav", "many.wav"}, dir);
    std::string rest = readFrom(reportRead, 0);
    CloseHandle(reportRead);
    WaitForSingleObject(first, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(first, &status);
    CloseHandle(first);
    // The caller's handle has DELETE access: an open that does not share
    // deleting, as the reads below, is refused while it is open.
    CloseHandle(input);

    EXPECT_FALSE(writable);
    EXPECT_EQ(second.status, run::kFailureStatus);
    EXPECT_EQ(second.err, run::text(texts::cannotOpenOutput("many.wav")));
    EXPECT_EQ(fixture::readFile(dir / "many.wav"), kManyChunks);
    EXPECT_EQ(status, 0u) << fixture::readFile(firstDir.string() + ".stderr");
    EXPECT_EQ(fixture::readFile(firstDir / "many-out.wav"), kOutput);
    EXPECT_EQ(head.size() + rest.size(), manyChunksReportSize());
    EXPECT_TRUE(lockableForWriting(dir / "many.wav"));
}

#else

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
// the race: the first run is held in the middle of its input's chunks
// (kManyChunks), reading it from standard input. No one may
// lock the input for writing then, and a second run that would replace it
// is refused before it changes a byte; the first run then finishes exact.
TEST(StandardInputFile, IsLockedWhileRead) {
    const std::string& many = kManyChunks;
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
    EXPECT_EQ(head.size() + rest.size(), manyChunksReportSize());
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
        run::Reaped reaped(pid);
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
    run::Reaped reaped(pid);
    ASSERT_GT(pid, 0);
    int status = exitStatus(pid);

    EXPECT_EQ(status, 0) << fixture::readFile(dir.string() + ".stderr");
    EXPECT_EQ(fixture::readFile(dir / "out.wav"), kOutput);
    EXPECT_EQ(lseek(caller, 0, SEEK_CUR), static_cast<off_t>(prefix.size() + kInput.size()));
    close(caller);
}

// Where /proc is not mounted (a chroot, a small container) the command has
// no open of its own of standard input's file: it holds the file by a record
// lock instead, which another run's writers look for as well as an flock. A
// mount namespace with an empty tmpfs over /proc shows that. The first run
// waits in the middle of its report, its input held, while the second would
// replace that input.
TEST(StandardInputFile, IsLockedWhileReadWithoutProc) {
#if defined(KENROW_LAUNCHER)
    GTEST_SKIP() << "the emulator reads /proc itself; the native build runs this";
#elif defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's runtime reads /proc at start; the plain build runs this";
#endif
    std::filesystem::path dir = fixture::scratchDir();
    run::Result probe = run::shell("unshare -m sh -c 'mount -t tmpfs none /proc'", dir);
    if (probe.status != 0) {
        GTEST_SKIP() << "cannot hide /proc here (unshare -m, then a tmpfs over it: needs root): "
                     << probe.err;
    }
    fixture::writeFile(dir / "many.wav", kManyChunks);
    fixture::writeFile(dir / "small.wav", fixture::canonical16(fixture::samples16({1, 2}), 8000));
    std::filesystem::create_directories(dir / "first");

    run::Result result = run::shell(R"(
unshare -m bash -c '
mount -t tmpfs none /proc
if test -e /proc/self; then echo "/proc still there" >&2; fi
"$@" - first/many-out.wav <many.wav 2>first.err | {
    head -c 4096 >/dev/null
    "$@" small.wav many.wav >/dev/null 2>second.err
    echo $? >second.status
    cat >/dev/null
}
echo "${PIPESTATUS[0]}" >first.status
' bash "$@")",
                                    dir);

    EXPECT_EQ(result.err, "");
    EXPECT_EQ(fixture::readFile(dir / "second.status"), "255\n");
    EXPECT_EQ(fixture::readFile(dir / "second.err"),
              run::text(texts::cannotOpenOutput("many.wav")));
    // Compared whole, not printed: 150 KB of chunks.
    EXPECT_TRUE(fixture::readFile(dir / "many.wav") == kManyChunks) << "the input was changed";
    EXPECT_EQ(fixture::readFile(dir / "first.status"), "0\n")
        << fixture::readFile(dir / "first.err");
    EXPECT_EQ(fixture::readFile(dir / "first" / "many-out.wav"), kOutput);
}

#endif

}  // namespace
