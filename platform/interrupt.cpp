#include "platform/interrupt.h"

#include <csignal>
#include <cstdio>

#ifdef _WIN32
#include <windows.h>

#include <cstdlib>

namespace {

// Written by the handler's thread, read by the conversion's.
volatile LONG requested = 0;

// The exit code a console program killed by Ctrl-C gets from Windows.
constexpr UINT kControlCExit = 0xC000013A;

BOOL WINAPI consoleControlHandle(DWORD event) {
    if (InterlockedExchange(&requested, 1) != 0) {
        // A second request: the person wants the command gone now.
        ExitProcess(kControlCExit);
    }
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        // Windows ends the process when this handler returns: give the
        // conversion the few seconds Windows allows to finish the file.
        Sleep(4000);
    }
    return TRUE;
}

}  // namespace

void interruptsCatch() {
    SetConsoleCtrlHandler(consoleControlHandle, TRUE);
}

bool interruptRequested() {
    return requested != 0;
}

void interruptFinish() {
    if (requested != 0) {
        std::fflush(nullptr);
        ExitProcess(kControlCExit);
    }
}

#else
#include <signal.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t requestedBy = 0;

void signalHandle(int signal) {
    if (requestedBy != 0) {
        // A second signal: the person wants the command gone now.
        ::signal(signal, SIG_DFL);
        raise(signal);
        return;
    }
    requestedBy = signal;
}

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

void interruptsCatch() {
    struct sigaction action = {};
    action.sa_handler = signalHandle;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read blocked on a quiet pipe must return.
    action.sa_flags = 0;
    for (int signal : kStopSignals) {
        struct sigaction previous;
        // A signal the command was started ignoring (nohup, a background job
        // of a shell without job control) stays ignored.
        if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) {
            continue;
        }
        sigaction(signal, &action, nullptr);
    }
}

bool interruptRequested() {
    return requestedBy != 0;
}

void interruptFinish() {
    int signal = requestedBy;
    if (signal == 0) {
        return;
    }
    std::fflush(nullptr);
    ::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    // Only if the default action did not end the process.
    _exit(128 + signal);
}

#endif
