// Signals and console events. Ctrl-C, a hang-up or a termination request
// during a conversion: the output must not be left with a header that
// promises samples it does not hold, so from just before the output is
// opened these signals only set a flag, which the conversion reads between
// blocks; it then finishes the file for what it wrote and ends the command as
// the signal would have (interruptFinish).
#pragma once

// From now on SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
// SIGVTALRM, SIGPROF and SIGXCPU (on Windows Ctrl-C, Ctrl-Break and the
// console closing) ask the conversion to stop; one the command was started
// ignoring stays ignored. A read waiting on a quiet pipe returns at once: on
// POSIX the signal ends it, on Windows the command stops waiting for the
// thread that reads (fileRead). Only a Ctrl-C (on Windows, or Ctrl-Break) a
// second or more after the request ends the command at once; anything else
// after the request, and anything within that second, is the same request.
void interruptsCatch();

// Whether a signal has asked the conversion to stop.
bool interruptRequested();

// A file the command is making under a name of its own in `directory`
// (POSIX: the new output's hidden name, where the system makes no file
// without a name). A Ctrl-C that ends the command at once removes it first,
// so that the path is left as it was. Copied; `directory` must stay open
// until interruptLeftoverForget, called before the name is changed or
// removed.
void interruptLeftoverName(int directory, const char* name);
void interruptLeftoverForget();

// Ends the command as the signal that asked it to stop would have: the
// default action, so that a shell sees the command killed by it (130 for
// Ctrl-C) and a loop over files stops. Returns only if no signal came.
void interruptFinish();

// A report reader that goes away (the end of a pipe closed) must not kill
// the command, nor a write past a file size limit: such a write fails instead
// (EPIPE, EFBIG), a failure the command reports or, for a reader that has
// gone, drops. Called first thing.
void writeSignalsIgnore();
