/*
 * Starts the command as a child process and captures its exit status and what it prints. The
 * public runners build the argument list through commandArguments and hand it to runCommand.
 * runCommand picks capture files beside the work folder and calls the platform's spawn. spawn
 * wires standard input as the Redirect asks (null device, file, pipe, FIFO or temporary file) and
 * each output stream to a file or pipe. It closes its own copies of the child's ends, starts a
 * producer thread for any input pipe or FIFO, drains an output pipe, waits for the exit and joins
 * the producer. runCommand then reads the capture files into the Result.
 */
#include "support/run.h"

#include <algorithm>
#include <fstream>
#include <thread>
#include <vector>

#include "support/fixture.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace run {

// On Windows "a\nb" becomes "a\r\nb"; on POSIX the text comes back unchanged.
std::string text(const std::string& newlineText) {
    std::string result;
    for (char c : newlineText) {
        if (c == '\n') {
            result += kLineEnd;
        } else {
            result += c;
        }
    }
    return result;
}

// Under Windows "/usr/bin/k" becomes "Z:/usr/bin/k"; relative paths and drive paths are left as
// they are.
std::string hostPath(const std::string& path) {
#ifdef _WIN32
    if (!path.empty() && path[0] == '/') {
        return "Z:" + path;
    }
#endif
    return path;
}

#ifndef _WIN32
std::vector<std::string> commandLine(const std::vector<std::string>& args) {
    std::vector<std::string> argv;
#ifdef KENROW_LAUNCHER
    // A build for another processor: the command starts through the same
    // emulator as the tests ("qemu-<arch>|-L|<root>").
    std::string launcher = KENROW_LAUNCHER;
    // Splits the launcher at each '|': "a|b" pushes "a" (end 1, next start 2), then finds no '|',
    // pushes "b" up to the end and stops at start 4.
    for (size_t start = 0; start <= launcher.size();) {
        size_t end = launcher.find('|', start);
        end = end == std::string::npos ? launcher.size() : end;
        argv.push_back(launcher.substr(start, end - start));
        start = end + 1;
    }
#endif
    argv.push_back(KENROW_EXE);
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}
#endif

namespace {

#ifdef _WIN32

// Quotes one argument so that the C runtime's parser gives it back unchanged.
std::wstring quoteArgument(const std::wstring& arg) {
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            quoted.append(2 * backslashes + 1, L'\\');
        } else {
            quoted.append(backslashes, L'\\');
        }
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, L'\\');
    return quoted + L"\"";
}

// The handle is inheritable so that CreateProcessW can hand it over. Reading needs an existing
// file, writing truncates or creates, and appending opens or creates. A failure returns
// INVALID_HANDLE_VALUE, which is passed on as the stream.
HANDLE inheritableFile(const std::wstring& path, bool forWriting, bool append = false) {
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
    HANDLE file = CreateFileW(path.c_str(), forWriting ? GENERIC_WRITE : GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes,
                              !forWriting ? OPEN_EXISTING
                              : append    ? OPEN_ALWAYS
                                          : CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (append && file != INVALID_HANDLE_VALUE) {
        // As cmd's ">>": at the end, and written wherever the end is.
        SetFilePointer(file, 0, nullptr, FILE_END);
    }
    return file;
}

// Writes `bytes` into a pipe and closes it, as a producer would; stops at
// the first failed write (the command has closed its end).
void produce(HANDLE pipe, const std::string& bytes, bool* wroteAll, size_t piece) {
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        // Each write is capped at 64 KiB; a slow producer also caps it at `piece` and sleeps 2 ms
        // before every piece.
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 16));
        if (piece > 0) {
            // A slow producer: the reader finds the pipe empty between pieces.
            chunk = static_cast<DWORD>(std::min<size_t>(chunk, piece));
            Sleep(2);
        }
        if (!WriteFile(pipe, bytes.data() + done, chunk, &written, nullptr)) {
            break;
        }
        done += written;
    }
    *wroteAll = done == bytes.size();
    // Closing the only write end held here gives the command end of input.
    CloseHandle(pipe);
}

// Copies the file `path` into a pipe and closes it, as "cat path |" would.
void produceFromFile(HANDLE pipe, std::filesystem::path path, bool* wroteAll) {
    std::ifstream file(path, std::ios::binary);
    std::vector<char> block(1 << 20);
    bool failed = !file;
    while (!failed && file) {
        file.read(block.data(), static_cast<std::streamsize>(block.size()));
        size_t count = static_cast<size_t>(file.gcount());
        for (size_t done = 0; done < count;) {
            DWORD written = 0;
            if (!WriteFile(pipe, block.data() + done, static_cast<DWORD>(count - done), &written,
                           nullptr)) {
                failed = true;
                break;
            }
            done += written;
        }
    }
    *wroteAll = !failed && file.eof();
    CloseHandle(pipe);
}

// The caller's own temporary file holding `bytes`, rewound, as Python's
// tempfile.TemporaryFile() opens it on Windows: read/write with DELETE
// access, every sharing, deleted once its last handle closes.
HANDLE inheritableTemporaryFile(const std::wstring& path, const std::string& bytes) {
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
    // CREATE_NEW fails if `path` exists. If the write or the rewind fails, the handle is closed,
    // which deletes the file, and the caller gets INVALID_HANDLE_VALUE.
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &attributes, CREATE_NEW,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    DWORD written = 0;
    if (file != INVALID_HANDLE_VALUE &&
        (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) == 0 ||
         SetFilePointer(file, 0, nullptr, FILE_BEGIN) != 0)) {
        CloseHandle(file);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

// A pipe whose end `inherited` the command gets; the other end stays here.
bool pipeFor(HANDLE* read, HANDLE* write, bool childReads) {
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
    if (!CreatePipe(read, write, &attributes, 0)) {
        return false;
    }
    // Both ends are made inheritable, then the end kept here loses inheritance. Otherwise the
    // command would hold that end too and never see the pipe end.
    SetHandleInformation(childReads ? *write : *read, HANDLE_FLAG_INHERIT, 0);
    return true;
}

// Starts the command through the UTF-16 interface, which passes every name
// Windows can hold; a narrow start would hand it only the ANSI best fit.
int64_t spawn(const std::vector<std::wstring>& argv, const std::filesystem::path& workDir,
              const std::filesystem::path& outPath, const std::filesystem::path* errPath,
              const Redirect& redirect, Result* result) {
    std::wstring commandLine;
    for (const std::wstring& arg : argv) {
        // Arguments are quoted one by one and joined with single spaces; the first becomes the
        // program's own argv[0].
        commandLine += (commandLine.empty() ? L"" : L" ") + quoteArgument(arg);
    }
    HANDLE in = INVALID_HANDLE_VALUE;
    HANDLE producerEnd = INVALID_HANDLE_VALUE;
    if (redirect.in == Redirect::In::kPipe || redirect.in == Redirect::In::kPipeFromFile) {
        // `in` gets the reading end for the command and producerEnd the writing end for the
        // producer thread.
        pipeFor(&in, &producerEnd, true);
    } else if (redirect.in == Redirect::In::kFile) {
        in = inheritableFile((workDir / redirect.path).wstring(), false);
    } else if (redirect.in == Redirect::In::kTemporaryFile) {
        in = inheritableTemporaryFile((workDir / redirect.path).wstring(), redirect.bytes);
    } else {
        in = inheritableFile(L"NUL", false);
    }
    HANDLE out = INVALID_HANDLE_VALUE;
    HANDLE outReader = INVALID_HANDLE_VALUE;
    if (redirect.outToPipe) {
        pipeFor(&outReader, &out, false);
    } else {
        out = inheritableFile(outPath.wstring(), true, redirect.outAppend);
    }
    // With combined streams standard error shares the output handle. A given errFile is appended
    // to; the default capture is truncated.
    HANDLE err = errPath != nullptr
                     ? inheritableFile(errPath->wstring(), true, !redirect.errFile.empty())
                     : out;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    int64_t status = -1;
    // CreateProcessW needs a writable command-line buffer, hence data(). Handle inheritance must
    // be TRUE for the three standard handles to reach the command.
    bool started = CreateProcessW(argv[0].c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                                  nullptr, workDir.wstring().c_str(), &startup, &process);
    // Only the command holds its ends now: a pipe ends when the command does.
    // A caller's temporary file stays open here until the command ends.
    if (redirect.in != Redirect::In::kTemporaryFile) {
        CloseHandle(in);
    }
    if (err != out) {
        CloseHandle(err);
    }
    CloseHandle(out);
    // The producer starts only after the command holds its end. It runs on its own thread so that
    // this thread can drain the output pipe meanwhile; otherwise both sides could block on full
    // pipes.
    std::thread producer;
    if (redirect.in == Redirect::In::kPipeFromFile) {
        producer =
            std::thread(produceFromFile, producerEnd, workDir / redirect.path, &result->inputTaken);
    } else if (producerEnd != INVALID_HANDLE_VALUE) {
        producer = std::thread(produce, producerEnd, std::cref(redirect.bytes), &result->inputTaken,
                               redirect.producerPiece);
    }
    if (outReader != INVALID_HANDLE_VALUE) {
        char buffer[4096];
        DWORD n = 0;
        // Ends once every write end is closed, which is when the command exits, because this
        // process closed its own copy above.
        while (ReadFile(outReader, buffer, sizeof buffer, &n, nullptr) && n > 0) {
            result->out.append(buffer, n);
        }
        CloseHandle(outReader);
    }
    // The status stays -1 when the command never started or its exit code cannot be read.
    if (started) {
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        if (GetExitCodeProcess(process.hProcess, &code)) {
            status = code;
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    if (redirect.in == Redirect::In::kTemporaryFile) {
        // The temporary file is closed only after the command has ended, and delete-on-close
        // removes it then.
        CloseHandle(in);
    }
    // Joined last: a producer whose reader is gone has already stopped at a failed write.
    if (producer.joinable()) {
        producer.join();
    }
    return status;
}

// An argument given as ANSI bytes, as Windows itself would widen it for a
// program started through the narrow interface.
std::wstring widened(const std::string& bytes) {
    // The first call only counts the UTF-16 units and the second fills them. With an explicit
    // length no terminator is written, and empty bytes give an empty string.
    int units =
        MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(),
                        units);
    return wide;
}

std::vector<std::wstring> commandArguments(const std::vector<std::wstring>& args) {
    // The command's own path is spelled for the host and widened like any argument.
    std::vector<std::wstring> argv{widened(hostPath(KENROW_EXE))};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

std::vector<std::wstring> commandArguments(const std::vector<std::string>& args) {
    std::vector<std::wstring> wide;
    for (const std::string& arg : args) {
        wide.push_back(widened(arg));
    }
    return commandArguments(wide);
}

#else

// Writes `bytes` into `fd` and closes it, as a producer would; stops at the
// first failed write (the command has closed its end).
void produce(int fd, const std::string& bytes, bool* wroteAll, size_t piece = 0) {
    size_t done = 0;
    while (done < bytes.size()) {
        size_t count = bytes.size() - done;
        if (piece > 0) {
            // A slow producer: the reader finds the pipe empty between pieces.
            count = std::min(count, piece);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ssize_t n = write(fd, bytes.data() + done, count);
        // An interrupted write is retried. Any other failure, such as EPIPE once the reader is
        // gone (SIGPIPE is ignored in spawn), ends the loop with the bytes short.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    *wroteAll = done == bytes.size();
    close(fd);
}

// Copies the file `path` into `fd` and closes it, as "cat path |" would.
void produceFromFile(int fd, std::filesystem::path path, bool* wroteAll) {
    // O_CLOEXEC keeps this descriptor out of any command spawned while the copy runs.
    int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<char> block(1 << 20);
    bool failed = file < 0;
    while (!failed) {
        ssize_t count = read(file, block.data(), block.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            // Zero is end of file and ends the copy as taken; only a read error marks it failed.
            failed = count < 0;
            break;
        }
        for (ssize_t done = 0; done < count;) {
            ssize_t n = write(fd, block.data() + done, static_cast<size_t>(count - done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                failed = true;
                break;
            }
            done += n;
        }
    }
    *wroteAll = !failed;
    if (file >= 0) {
        close(file);
    }
    close(fd);
}

// Opens the FIFO for writing (which waits for the command to open it for
// reading), then produces into it.
void produceIntoFifo(std::filesystem::path fifo, const std::string& bytes, bool* wroteAll) {
    // Blocks until some process opens the FIFO for reading; spawn makes sure one eventually does.
    int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        *wroteAll = false;
        return;
    }
    produce(fd, bytes, wroteAll);
}

int64_t spawn(const std::vector<std::string>& argv, const std::filesystem::path& workDir,
              const std::filesystem::path& outPath, const std::filesystem::path* errPath,
              const Redirect& redirect, Result* result) {
    // A producer whose reader has gone must see a failed write, not die; the
    // command itself starts with the default, as from a shell.
    signal(SIGPIPE, SIG_IGN);
    int inPipe[2] = {-1, -1};
    int outPipe[2] = {-1, -1};
    bool inPiped = redirect.in == Redirect::In::kPipe || redirect.in == Redirect::In::kPipeFromFile;
    // Every pipe end is close-on-exec, so the command gets only the ends dup2 installs as its
    // standard streams. On failure nothing has been started.
    if ((inPiped && pipe2(inPipe, O_CLOEXEC) != 0) ||
        ((redirect.outToPipe || redirect.outToGonePipe) && pipe2(outPipe, O_CLOEXEC) != 0)) {
        return -1;
    }
    int temporary = -1;
    if (redirect.in == Redirect::In::kTemporaryFile) {
        std::filesystem::path path = workDir / redirect.path;
        // O_EXCL refuses an existing file. The name is unlinked at once, so only the descriptor
        // keeps the bytes, which are written and then rewound to offset 0 for the command to read.
        temporary = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (temporary < 0 || unlink(path.c_str()) != 0 ||
            write(temporary, redirect.bytes.data(), redirect.bytes.size()) !=
                static_cast<ssize_t>(redirect.bytes.size()) ||
            lseek(temporary, 0, SEEK_SET) != 0) {
            return -1;
        }
    }
    if (redirect.inNonBlocking && inPipe[0] >= 0) {
        // Only the reading end is changed. The command shares that open file description after
        // dup2, so it sees the flag too.
        fcntl(inPipe[0], F_SETFL, fcntl(inPipe[0], F_GETFL) | O_NONBLOCK);
    }
    if (redirect.outToGonePipe) {
        // The reader is gone before the command starts: no race with it.
        close(outPipe[0]);
        outPipe[0] = -1;
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    // Applied in the child through POSIX_SPAWN_SETSIGDEF, whatever dispositions this process
    // holds.
    for (int signal : kDefaultSignals) {
        sigaddset(&defaults, signal);
    }
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Computed for every case but used only with kFifo.
    std::filesystem::path fifo = workDir / redirect.path;
    switch (redirect.in) {
        case Redirect::In::kPipe:
        case Redirect::In::kPipeFromFile:
            posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
            break;
        case Redirect::In::kFile:
            posix_spawn_file_actions_addopen(&actions, 0, (workDir / redirect.path).c_str(),
                                             O_RDONLY, 0);
            break;
        case Redirect::In::kTemporaryFile:
            posix_spawn_file_actions_adddup2(&actions, temporary, 0);
            break;
        case Redirect::In::kFifo:
            mkfifo(fifo.c_str(), 0600);
            // The command's standard input is the null device, so it reaches the FIFO only through
            // its name.
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
            break;
        case Redirect::In::kNothing:
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
            break;
    }
    if (redirect.outToPipe || redirect.outToGonePipe) {
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    } else {
        posix_spawn_file_actions_addopen(
            &actions, 1, outPath.c_str(),
            O_WRONLY | O_CREAT | (redirect.outAppend ? O_APPEND : O_TRUNC), 0644);
    }
    if (errPath != nullptr) {
        posix_spawn_file_actions_addopen(
            &actions, 2, errPath->c_str(),
            O_WRONLY | O_CREAT | (redirect.errFile.empty() ? O_TRUNC : O_APPEND), 0644);
    } else {
        // File actions run in order, so fd 1 is already the output capture or pipe when it is
        // copied onto fd 2.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    // The chdir comes after the opens, so the capture and input paths are resolved from this
    // process's folder, not from workDir.
    posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());

    std::vector<char*> pointers;
    for (const std::string& arg : argv) {
        pointers.push_back(const_cast<char*>(arg.c_str()));
    }
    pointers.push_back(nullptr);

    pid_t pid = 0;
    bool started =
        posix_spawn(&pid, argv[0].c_str(), &actions, &attributes, pointers.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // Only the command holds its ends now: a pipe ends when the command does.
    if (inPipe[0] >= 0) {
        close(inPipe[0]);
    }
    if (outPipe[1] >= 0) {
        close(outPipe[1]);
    }
    std::thread producer;
    if (redirect.in == Redirect::In::kPipe) {
        producer = std::thread(produce, inPipe[1], std::cref(redirect.bytes), &result->inputTaken,
                               redirect.producerPiece);
    } else if (redirect.in == Redirect::In::kPipeFromFile) {
        producer =
            std::thread(produceFromFile, inPipe[1], workDir / redirect.path, &result->inputTaken);
    } else if (redirect.in == Redirect::In::kFifo) {
        producer =
            std::thread(produceIntoFifo, fifo, std::cref(redirect.bytes), &result->inputTaken);
    }
    if (outPipe[0] >= 0) {
        char buffer[4096];
        ssize_t n = 0;
        // Reads until end of file, retrying interrupted reads; any other error also ends the loop.
        while ((n = read(outPipe[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
            if (n > 0) {
                result->out.append(buffer, static_cast<size_t>(n));
            }
        }
        close(outPipe[0]);
    }
    int64_t status = -1;
    if (started) {
        int waitStatus = 0;
        // Only a normal exit sets the status; a command ended by a signal leaves -1.
        if (waitpid(pid, &waitStatus, 0) == pid && WIFEXITED(waitStatus)) {
            status = WEXITSTATUS(waitStatus);
        }
    }
    if (temporary >= 0) {
        close(temporary);
    }
    if (redirect.in == Redirect::In::kFifo) {
        // A command that never opened the FIFO leaves the producer waiting in
        // open: opening the reading end lets it through to a failed write.
        int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (reader >= 0) {
            close(reader);
        }
    }
    if (producer.joinable()) {
        producer.join();
    }
    return status;
}

std::vector<std::string> commandArguments(const std::vector<std::string>& args) {
    return commandLine(args);
}

#endif

// Runs the command with `argv` in `workDir` and captures its streams.
template <typename Argv>
Result runCommand(const Argv& argv, const std::filesystem::path& workDir, Streams streams,
                  const Redirect& redirect = Redirect{}) {
    // The captures live beside the work folder, so that they never show up
    // among the files a test inspects.
    std::filesystem::path outPath = redirect.outFile.empty()
                                        ? std::filesystem::path(workDir.string() + ".stdout")
                                        : redirect.outFile;
    // For workDir "/tmp/t1" the captures are "/tmp/t1.stdout" and "/tmp/t1.stderr".
    std::filesystem::path errPath = redirect.errFile.empty()
                                        ? std::filesystem::path(workDir.string() + ".stderr")
                                        : redirect.errFile;
    Result result;
    bool separate = streams == Streams::kSeparate;
    // Combined streams pass no error path, so spawn sends standard error to standard output.
    result.status = spawn(argv, workDir, outPath, separate ? &errPath : nullptr, redirect, &result);
    // With output to a pipe, `out` was filled by spawn; for a pipe whose reader is gone it stays
    // empty.
    if (!redirect.outToPipe && !redirect.outToGonePipe) {
        result.out = fixture::readFile(outPath);
    }
    // Standard error sent to a caller's errFile is left there and not read into `err`.
    if (separate && redirect.errFile.empty()) {
        result.err = fixture::readFile(errPath);
    }
    return result;
}

}  // namespace

Result kenrow(const std::vector<std::string>& args, const std::filesystem::path& workDir,
              Streams streams) {
    return runCommand(commandArguments(args), workDir, streams);
}

Result kenrowRedirected(const std::vector<std::string>& args, const std::filesystem::path& workDir,
                        const Redirect& redirect) {
    return runCommand(commandArguments(args), workDir, Streams::kSeparate, redirect);
}

std::string inputName(InputWay way) {
    // "-" is the name under which the command reads its standard input.
    return way == InputWay::kFile ? "in.wav" : "-";
}

std::string inputWaySuffix(InputWay way) {
    return way == InputWay::kFile ? "" : "_Piped";
}

Result kenrowOn(InputWay way, const std::string& input, const std::filesystem::path& workDir,
                const std::string& output) {
    // Both ways pass the same two arguments except the input name, so their results can be
    // compared.
    if (way == InputWay::kFile) {
        fixture::writeFile(workDir / "in.wav", input);
        return kenrow({"in.wav", output}, workDir);
    }
    Redirect redirect;
    redirect.in = Redirect::In::kPipe;
    redirect.bytes = input;
    return kenrowRedirected({"-", output}, workDir, redirect);
}

#ifndef _WIN32
namespace {

// Ends `pid`'s descendants, deepest first, then `pid`: a tracer killed first
// would let its tracee run on.
void processTreeKill(pid_t pid) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::string stat = fixture::readFile(entry.path() / "stat");
        // The fields are read after the last ')', because the process name inside the parentheses
        // may hold spaces or ')' itself; the state and then the parent's pid follow it.
        size_t close = stat.rfind(')');
        int ppid = 0;
        char state = 0;
        if (close != std::string::npos &&
            std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == pid) {
            // Descends first, so each child's own descendants are killed before the child.
            processTreeKill(static_cast<pid_t>(std::stoi(entry.path().filename().string())));
        }
    }
    // The root is killed only after all its descendants.
    kill(pid, SIGKILL);
}

}  // namespace

Reaped::~Reaped() {
    int status = 0;
    // WNOHANG gives 0 only while the process still runs. A process already reaped gives -1 and is
    // left alone.
    if (pid > 0 && waitpid(pid, &status, WNOHANG) == 0) {
        processTreeKill(pid);
        waitpid(pid, &status, 0);
    }
}

bool holdsNewFileIn(pid_t pid, const std::filesystem::path& dir) {
    // The trailing '/' keeps a sibling such as "/a/bc" from matching the folder "/a/b".
    const std::string prefix = std::filesystem::canonical(dir).string() + "/";
    const std::filesystem::path descriptors = "/proc/" + std::to_string(pid) + "/fd";
    // 2000 rounds with 5 ms pauses bound the wait at about 10 s, plus the 200 ms pause once a file
    // is found.
    for (int i = 0; i < 2000; ++i) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(descriptors, error)) {
            std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
            if (!error && target.string().rfind(prefix, 0) == 0) {
                usleep(200 * 1000);
                return true;
            }
        }
        usleep(5 * 1000);
    }
    return false;
}

Result shell(const std::string& script, const std::filesystem::path& workDir) {
    // With bash -c the argument "kenrow" becomes $0 and the command line that follows becomes
    // "$@".
    std::vector<std::string> argv{"/bin/bash", "-c", script, "kenrow"};
    std::vector<std::string> command = commandLine({});
    argv.insert(argv.end(), command.begin(), command.end());
    return runCommand(argv, workDir, Streams::kSeparate);
}
#endif

#ifdef _WIN32
Result kenrowWide(const std::vector<std::wstring>& args, const std::filesystem::path& workDir) {
    // The wide arguments reach CreateProcessW without any ANSI step.
    return runCommand(commandArguments(args), workDir, Streams::kSeparate);
}
#endif

}  // namespace run
