#include <io.h>
#include <windows.h>

#include "platform/interrupt.h"
#include "platform/interrupt_input_end.h"
#include "platform/interrupt_windows.h"
#include "platform/pipe_read_windows.h"

namespace {

// Whether the command has a console, the one way a Ctrl-C can reach it
// together with its producer: its input buffer opens only then, whatever
// the standard handles were redirected to.
bool consoleAttached() {
    HANDLE console = CreateFileW(L"CONIN$", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(console);
    return true;
}

}  // namespace

bool inputEndedByInterrupt(std::FILE* input) {
    if (interruptRequested()) {
        return true;
    }
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(input)));
    HANDLE request = interruptRequestEvent();
    if (request == nullptr || !pipeEnded(handle) || !consoleAttached()) {
        return false;
    }
    WaitForSingleObject(request, kInputEndRequestWaitMilliseconds);
    return interruptRequested();
}
