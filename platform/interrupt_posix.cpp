#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/interrupt.h"
#include "platform/wait_posix.h"

namespace {

volatile sig_atomic_t requestedBy = 0;
// When the request was made, on a clock no one can set. Written and read by
// the handler alone, which never runs twice at once (its mask).
struct timespec requestedAt = {};

// The unfinished output's hidden name, removed by a Ctrl-C that ends the
// command at once. The handler looks at the name only while it is armed,
// and it is armed only once copied whole.
volatile sig_atomic_t leftoverArmed = 0;
int leftoverDirectory = -1;
char leftoverName[256];

// A keypress under a wrapper reaches the command several times: the
// terminal signals the whole group, and `timeout` or a shell script passes
// the same signal on to the command, and again to its group. Whatever comes
// within this time of the request is that request again.
constexpr long kSameRequestNanoseconds = 1000000000L;

bool longAfterRequest(const struct timespec& now) {
    long long elapsed = (static_cast<long long>(now.tv_sec) - requestedAt.tv_sec) * 1000000000LL +
                        (now.tv_nsec - requestedAt.tv_nsec);
    return elapsed >= kSameRequestNanoseconds;
}

void signalHandle(int signal) {
    int savedErrno = errno;
    struct timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (requestedBy == 0) {
        requestedBy = signal;
        requestedAt = now;
    } else if (signal == SIGINT && longAfterRequest(now)) {
        // Only Ctrl-C well after the request is a person insisting: the
        // command goes now. Any other signal, and any signal in the second
        // after the request, is the same request again (closing a terminal
        // sends SIGHUP twice, a service manager may follow it with SIGTERM).
        // An unfinished file without a name goes with the process; one
        // under a hidden name is removed here.
        if (leftoverArmed != 0) {
            unlinkat(leftoverDirectory, leftoverName, 0);
        }
        ::signal(SIGINT, SIG_DFL);
        raise(SIGINT);
    }
    errno = savedErrno;
}

// Every signal whose default action ends the command and that a person, a
// terminal, a shell or the system sends to ask it to stop. SIGKILL cannot be
// caught; SIGPIPE and SIGXFSZ are ignored (writeSignalsIgnore) so that
// the write fails instead.
constexpr int kStopSignals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1,
                                SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};

void stopSignalsAdd(sigset_t* set) {
    for (int signal : kStopSignals) {
        sigaddset(set, signal);
    }
}

}  // namespace

void interruptsCatch() {
    struct sigaction action = {};
    action.sa_handler = signalHandle;
    // One handler at a time: a second signal waits for the first's handler
    // to have taken the request, rather than interrupting it and taking it.
    sigemptyset(&action.sa_mask);
    stopSignalsAdd(&action.sa_mask);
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

void interruptLeftoverName(int directory, const char* name) {
    interruptLeftoverForget();
    if (std::strlen(name) >= sizeof leftoverName) {
        return;
    }
    leftoverDirectory = directory;
    std::strcpy(leftoverName, name);
    // The handler runs on this thread: the copy must be done, as the
    // compiler orders it, before the name is armed.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    leftoverArmed = 1;
}

void interruptLeftoverForget() {
    leftoverArmed = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

bool interruptRequested() {
    return requestedBy != 0;
}

bool descriptorWait(int descriptor, short events) {
    // The stop signals are held back from the look at the request until ppoll
    // lets them in, in the same call: one that lands in between is delivered
    // the moment the wait begins, and ends it. No descriptor of its own is
    // needed for that, so a low limit on descriptors costs no wait.
    sigset_t stops;
    sigemptyset(&stops);
    stopSignalsAdd(&stops);
    for (;;) {
        sigset_t waiting;
        sigprocmask(SIG_BLOCK, &stops, &waiting);
        bool stopping = interruptRequested();
        struct pollfd ready = {descriptor, events, 0};
        struct timespec now = {0, 0};
        int result = ppoll(&ready, 1, stopping ? &now : nullptr, &waiting);
        int error = errno;
        sigprocmask(SIG_SETMASK, &waiting, nullptr);
        if (result > 0 && ready.revents != 0) {
            return true;
        }
        if (stopping) {
            return false;
        }
        // A signal: the loop looks at the request again. Any other failure
        // of ppoll is left to the read or write to meet.
        if (result < 0 && error != EINTR) {
            return true;
        }
    }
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

void writeSignalsIgnore() {
    signal(SIGPIPE, SIG_IGN);
    // A file size limit (ulimit -f) makes the write that passes it fail
    // (EFBIG), a failure the command reports, instead of killing it.
    signal(SIGXFSZ, SIG_IGN);
}
