#include "support/run.h"

#include "support/fixture.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#endif

namespace run {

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
    std::vector<std::string> argv{KENROW_EXE};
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

HANDLE inheritableFile(const std::wstring& path, bool forWriting) {
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
    return CreateFileW(path.c_str(), forWriting ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes,
                       forWriting ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Starts the command through the UTF-16 interface, which passes every name
// Windows can hold; a narrow start would hand it only the ANSI best fit.
int64_t spawn(const std::vector<std::wstring>& argv, const std::filesystem::path& workDir,
              const std::filesystem::path& outPath, const std::filesystem::path* errPath) {
    std::wstring commandLine;
    for (const std::wstring& arg : argv) {
        commandLine += (commandLine.empty() ? L"" : L" ") + quoteArgument(arg);
    }
    HANDLE in = inheritableFile(L"NUL", false);
    HANDLE out = inheritableFile(outPath.wstring(), true);
    HANDLE err = errPath != nullptr ? inheritableFile(errPath->wstring(), true) : out;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    int64_t status = -1;
    if (CreateProcessW(argv[0].c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       workDir.wstring().c_str(), &startup, &process)) {
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        if (GetExitCodeProcess(process.hProcess, &code)) {
            status = code;
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(in);
    CloseHandle(out);
    if (err != out) {
        CloseHandle(err);
    }
    return status;
}

// An argument given as ANSI bytes, as Windows itself would widen it for a
// program started through the narrow interface.
std::wstring widened(const std::string& bytes) {
    int units =
        MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(),
                        units);
    return wide;
}

std::vector<std::wstring> commandArguments(const std::vector<std::wstring>& args) {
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

int64_t spawn(const std::vector<std::string>& argv, const std::filesystem::path& workDir,
              const std::filesystem::path& outPath, const std::filesystem::path* errPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    if (errPath != nullptr) {
        posix_spawn_file_actions_addopen(&actions, 2, errPath->c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    } else {
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());

    std::vector<char*> pointers;
    for (const std::string& arg : argv) {
        pointers.push_back(const_cast<char*>(arg.c_str()));
    }
    pointers.push_back(nullptr);

    pid_t pid = 0;
    int64_t status = -1;
    if (posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environ) == 0) {
        int waitStatus = 0;
        if (waitpid(pid, &waitStatus, 0) == pid && WIFEXITED(waitStatus)) {
            status = WEXITSTATUS(waitStatus);
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    return status;
}

std::vector<std::string> commandArguments(const std::vector<std::string>& args) {
    return commandLine(args);
}

#endif

// Runs the command with `argv` in `workDir` and captures its streams.
template <typename Argv>
Result runCommand(const Argv& argv, const std::filesystem::path& workDir, Streams streams) {
    // The captures live beside the work folder, so that they never show up
    // among the files a test inspects.
    std::filesystem::path outPath = workDir.string() + ".stdout";
    std::filesystem::path errPath = workDir.string() + ".stderr";
    Result result;
    bool separate = streams == Streams::kSeparate;
    result.status = spawn(argv, workDir, outPath, separate ? &errPath : nullptr);
    result.out = fixture::readFile(outPath);
    if (separate) {
        result.err = fixture::readFile(errPath);
    }
    return result;
}

}  // namespace

Result kenrow(const std::vector<std::string>& args, const std::filesystem::path& workDir,
              Streams streams) {
    return runCommand(commandArguments(args), workDir, streams);
}

#ifdef _WIN32
Result kenrowWide(const std::vector<std::wstring>& args, const std::filesystem::path& workDir) {
    return runCommand(commandArguments(args), workDir, Streams::kSeparate);
}
#endif

}  // namespace run
