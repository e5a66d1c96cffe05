#include "platform/interrupt_windows.h"

#include <windows.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/interrupt.h"

namespace {

// Written by the handler's thread, read by the conversion's.
volatile LONG requested = 0;

// Set with `requested`, for a thread that waits on a pipe: it must wake now,
// not when the producer writes again.
HANDLE requestEvent = nullptr;

// The exit code a console program killed by Ctrl-C gets from Windows.
constexpr UINT kControlCExit = 0xC000013A;

BOOL WINAPI consoleControlHandle(DWORD event) {
    bool keyboard = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
    if (InterlockedExchange(&requested, 1) != 0 && keyboard) {
        // A second Ctrl-C or Ctrl-Break: the person wants the command gone
        // now. Any other event after a request is the same request.
        ExitProcess(kControlCExit);
    }
    SetEvent(requestEvent);
    if (!keyboard) {
        // Windows ends the process when this handler returns: give the
        // conversion the few seconds Windows allows to finish the file.
        Sleep(4000);
    }
    return TRUE;
}

}  // namespace

void interruptsCatch() {
    if (requestEvent == nullptr) {
        requestEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    SetConsoleCtrlHandler(consoleControlHandle, TRUE);
}

HANDLE interruptRequestEvent() {
    return requestEvent;
}

// Windows makes every new file with a name; the unfinished one is marked
// for deletion and goes with the process however it ends.
void interruptLeftoverName(int, const char*) {}

void interruptLeftoverForget() {}

bool interruptRequested() {
    return requested != 0;
}

void interruptFinish() {
    if (requested != 0) {
        // The output is closed by now: the report's streams are all that
        // is left to flush. Not fflush(nullptr), which takes every stream's
        // lock, standard input's too: a read left waiting inside the C
        // runtime would hold that one for good.
        std::fflush(stdout);
        std::fflush(stderr);
        ExitProcess(kControlCExit);
    }
}

void writeSignalsIgnore() {
    // Windows has no such signals: a write to a pipe whose reader has gone,
    // or past a size limit, fails, and nothing else happens.
}
