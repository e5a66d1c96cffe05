#include "support/terminal.h"

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "support/fixture.h"

namespace run {

namespace {

// The test's environment without any locale setting, plus LC_ALL and
// LOCPATH if given (else LOCPATH stays as the test has it), and TERM.
std::vector<std::string> environmentWith(const std::string& locale, const std::string& localePath,
                                         const std::string& term) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string variable = *entry;
        if (variable.rfind("LANG=", 0) == 0 || variable.rfind("LANGUAGE=", 0) == 0 ||
            variable.rfind("LC_", 0) == 0 || variable.rfind("TERM=", 0) == 0 ||
            (!localePath.empty() && variable.rfind("LOCPATH=", 0) == 0)) {
            continue;
        }
        environment.push_back(variable);
    }
    if (!locale.empty()) {
        environment.push_back("LC_ALL=" + locale);
    }
    if (!localePath.empty()) {
        environment.push_back("LOCPATH=" + localePath);
    }
    environment.push_back("TERM=" + term);
    return environment;
}

std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

Result kenrowOnTerminal(const std::vector<std::string>& args, const std::filesystem::path& workDir,
                        const std::string& locale, OnTerminal streams,
                        const std::string& localePath, const std::string& term) {
    Result result;
    int controller = -1;
    int terminal = -1;
    if (openpty(&controller, &terminal, nullptr, nullptr, nullptr) != 0) {
        return result;
    }
    // Raw: no line-end translation, so the captured bytes are the command's.
    termios settings;
    tcgetattr(terminal, &settings);
    cfmakeraw(&settings);
    tcsetattr(terminal, TCSANOW, &settings);

    std::filesystem::path outPath = workDir.string() + ".stdout";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A person at a terminal types on it too, and it is their session's
    // controlling terminal (/dev/tty): a new session, and the terminal opened
    // by name first, which makes it the session's.
    std::string terminalName = ptsname(controller);
    posix_spawn_file_actions_addopen(&actions, 0, terminalName.c_str(), O_RDWR, 0);
    if (streams == OnTerminal::kBoth) {
        posix_spawn_file_actions_adddup2(&actions, terminal, 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    }
    posix_spawn_file_actions_adddup2(&actions, terminal, 2);
    posix_spawn_file_actions_addclose(&actions, controller);
    posix_spawn_file_actions_addclose(&actions, terminal);
    posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());

    std::vector<std::string> argv = commandLine(args);
    std::vector<std::string> environment = environmentWith(locale, localePath, term);
    pid_t pid = 0;
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    bool started = posix_spawn(&pid, argv[0].c_str(), &actions, &attributes,
                               pointersTo(argv).data(), pointersTo(environment).data()) == 0;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(terminal);

    // Read until the last writer has gone: then the controller reports EIO.
    std::string screen;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(controller, buffer, sizeof buffer);
        if (n > 0) {
            screen.append(buffer, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    close(controller);
    if (started) {
        int waitStatus = 0;
        if (waitpid(pid, &waitStatus, 0) == pid && WIFEXITED(waitStatus)) {
            result.status = WEXITSTATUS(waitStatus);
        }
    }
    if (streams == OnTerminal::kBoth) {
        result.out = screen;
    } else {
        result.out = fixture::readFile(outPath);
        result.err = screen;
    }
    return result;
}

bool localeAvailable(const std::string& locale, const std::string& localePath) {
    // The C library reads LOCPATH at each load; the test's own setting, if
    // any, comes back afterwards.
    const char* previous = std::getenv("LOCPATH");
    std::string saved = previous != nullptr ? previous : "";
    if (!localePath.empty()) {
        setenv("LOCPATH", localePath.c_str(), 1);
    }
    locale_t loaded = newlocale(LC_CTYPE_MASK, locale.c_str(), static_cast<locale_t>(0));
    if (!localePath.empty()) {
        if (previous != nullptr) {
            setenv("LOCPATH", saved.c_str(), 1);
        } else {
            unsetenv("LOCPATH");
        }
    }
    if (loaded == static_cast<locale_t>(0)) {
        return false;
    }
    freelocale(loaded);
    return true;
}

}  // namespace run

// Loading a locale from LOCPATH (localeAvailable) keeps a few bytes of the
// path inside the C library for the life of the process, which
// LeakSanitizer reports at exit. It is the library's, not ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:__argz_add_sep\n";
}
