#include "platform/interrupt.h"

#include <csignal>
#include <cstdio>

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

void brokenPipeSignalIgnore() {
    signal(SIGPIPE, SIG_IGN);
}
