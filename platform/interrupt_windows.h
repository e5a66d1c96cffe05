// The console control handler's side that the platform's own Windows sources
// share: the event a request sets, for a wait that must end with it.
#pragma once

#include <windows.h>

// An event set (and left set) once Ctrl-C, Ctrl-Break or the console closing
// has asked the conversion to stop; null until interruptsCatch.
HANDLE interruptRequestEvent();
