#include "platform/interrupt.h"

#include <csignal>
#include <cstdio>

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

void writeSignalsIgnore() {
    // Windows has no such signals: a write to a pipe whose reader has gone,
    // or past a size limit, fails, and nothing else happens.
}
