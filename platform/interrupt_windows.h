// The console control handler's side that the platform's own Windows sources
// share: the event a request sets, for a wait that must end with it.
#pragma once

#include <windows.h>

// An event set (and left set) once Ctrl-C, Ctrl-Break or the console closing
// has asked the conversion to stop; null until interruptsCatch.
HANDLE interruptRequestEvent();

// Holds off the command's immediate end (a second Ctrl-C or Ctrl-Break, the
// end Windows gives a process whose console closes) until
// interruptEndsAllow: from the new file's delete mark cleared to its rename
// done, an end would leave it beside the output's name. Needs no setup.
void interruptEndsDefer();
void interruptEndsAllow();
