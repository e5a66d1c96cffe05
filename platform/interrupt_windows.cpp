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

void brokenPipeSignalIgnore() {
    // Windows has no such signal: a write to a pipe whose reader has gone
    // fails, and nothing else happens.
}
