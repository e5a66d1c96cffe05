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
    bool keyboard = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
    if (InterlockedExchange(&requested, 1) != 0 && keyboard) {
        // A second Ctrl-C or Ctrl-Break: the person wants the command gone
        // now. Any other event after a request is the same request.
        ExitProcess(kControlCExit);
    }
    if (!keyboard) {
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
    if (requestedBy == 0) {
        requestedBy = signal;
        return;
    }
    // Only Ctrl-C after a request is a person insisting: the command goes
    // now. Any other signal is the same request again (closing a terminal
    // sends SIGHUP twice, a service manager may follow it with SIGTERM).
    if (signal == SIGINT) {
        ::signal(SIGINT, SIG_DFL);
        raise(SIGINT);
    }
}

// Every signal whose default action ends the command and that a person, a
// terminal, a shell or the system sends to ask it to stop. SIGKILL cannot be
// caught; SIGPIPE and SIGXFSZ are ignored (standardStreamsPrepare) so that
// the write fails instead.
constexpr int kStopSignals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1,
                                SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};

}  // namespace

void interruptsCatch() {
    struct sigaction action = {};
    action.sa_handler = signalHandle;
    // One handler at a time: a second signal waits for the first's handler
    // to have taken the request, rather than interrupting it and taking it.
    sigemptyset(&action.sa_mask);
    for (int signal : kStopSignals) {
        sigaddset(&action.sa_mask, signal);
    }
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
