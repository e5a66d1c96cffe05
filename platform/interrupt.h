// Signals and console events. Ctrl-C, a hang-up or a termination request
// during a conversion: the output must not be left with a header that
// promises samples it does not hold, so once the output is open these signals
// only set a flag, which the conversion reads between blocks; it then
// finishes the file for what it wrote and ends the command as the signal
// would have (interruptFinish).
#pragma once

// From now on SIGINT, SIGTERM and SIGHUP (on Windows Ctrl-C, Ctrl-Break and
// the console closing) ask the conversion to stop. A blocked read of a quiet
// pipe returns at once on POSIX. A second signal ends the command at once.
void interruptsCatch();

// Whether a signal has asked the conversion to stop.
bool interruptRequested();

// Ends the command as the signal that asked it to stop would have: the
// default action, so that a shell sees the command killed by it (130 for
// Ctrl-C) and a loop over files stops. Returns only if no signal came.
void interruptFinish();

// A report reader that goes away (the end of a pipe closed) must not kill
// the command: writing to its pipe then fails (EPIPE) instead, and the
// conversion goes on. Called first thing.
void brokenPipeSignalIgnore();
