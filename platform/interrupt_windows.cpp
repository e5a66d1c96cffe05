#include "platform/interrupt_windows.h"

#include <windows.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/interrupt.h"

namespace {

// Written by the handler's threads, read by the conversion's.
volatile LONG requested = 0;

// When the request came (GetTickCount64, never 0 once set): the first
// handler to set it is the request's.
volatile LONG64 requestedAt = 0;

// Set with `requested`, for a thread that waits on a pipe: it must wake now,
// not when the producer writes again.
HANDLE requestEvent = nullptr;

// Held while the output is put in place; an immediate end takes it first.
SRWLOCK placing = SRWLOCK_INIT;

// The exit code a console program killed by Ctrl-C gets from Windows.
constexpr UINT kControlCExit = 0xC000013A;

// A keypress may reach the command more than once (Ctrl-C, then the
// console's close as the window goes), and a person presses twice without
// meaning to: whatever comes within this time of the request is that
// request again.
constexpr ULONGLONG kSameRequestMilliseconds = 1000;

BOOL WINAPI consoleControlHandle(DWORD event) {
    bool keyboard = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
    ULONGLONG now = GetTickCount64();
    LONG64 stamp = now != 0 ? static_cast<LONG64>(now) : 1;
    LONG64 first = InterlockedCompareExchange64(&requestedAt, stamp, 0);
    if (first == 0) {
        InterlockedExchange(&requested, 1);
        SetEvent(requestEvent);
    } else if (keyboard && now - static_cast<ULONGLONG>(first) >= kSameRequestMilliseconds) {
        // Ctrl-C or Ctrl-Break well after the request: the person wants the
        // command gone now. A new file beside the name goes with the process
        // (its delete mark); one being put in place lands first.
        AcquireSRWLockExclusive(&placing);
        ExitProcess(kControlCExit);
    }
    if (!keyboard) {
        // Windows ends the process when this handler returns: give the
        // conversion the few seconds Windows allows to finish the file, and
        // never end it while the file is being put in place.
        Sleep(4000);
        AcquireSRWLockExclusive(&placing);
        if (event == CTRL_LOGOFF_EVENT) {
            // A process outside the session that logs off (a service's, a
            // scheduled task's) is not ended: it must still be able to put
            // its file in place.
            ReleaseSRWLockExclusive(&placing);
        }
    }
    return TRUE;
}

}  // namespace

void interruptsCatch() {
    // Once: the handler is installed when the run starts (driver/main.cpp),
    // and the conversion asks again before it opens the output. Windows
    // would list a handler added twice twice.
    static bool caught = false;
    if (caught) {
        return;
    }
    if (requestEvent == nullptr) {
        requestEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    caught = SetConsoleCtrlHandler(consoleControlHandle, TRUE) != 0;
}

void interruptEndsDefer() {
    AcquireSRWLockExclusive(&placing);
}

void interruptEndsAllow() {
    ReleaseSRWLockExclusive(&placing);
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
