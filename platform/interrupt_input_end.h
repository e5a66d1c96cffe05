// Whether the input's end was a stop request's doing. One Ctrl-C on a console
// or a terminal reaches every program of the command line: the producer that
// writes into the command's pipe ends by it too, and its end closes the pipe.
// The command must take such an end for the interrupt it is, not for the end
// of a shorter input that it would convert and report as a success.
#pragma once

#include <cstdio>

// How long a pipe input's end, on Windows, waits for the Ctrl-C that may have
// caused it (below). A Windows console gives each of its programs the event on
// a thread of its own, in no set order: the producer may be gone and the pipe
// closed before the command's handler has run. The gap is the start of one
// thread, well under a millisecond on an idle machine and within a few
// scheduler ticks (15.6 ms each) on a busy one; 200 ms leaves room for a
// heavily loaded machine while a person waits no noticeable time.
constexpr unsigned kInputEndRequestWaitMilliseconds = 200;

// Whether a stop request ended `input`: asked once the input has ended short
// of what it had to give (a header cut short, fewer samples than its header
// declared, the end of a stream declared with a placeholder size), before
// anything is made of that end. True when a request has come by then. On
// Windows, when `input` is a pipe that a read found at its end (its writing
// end closed) and the command has a console, it waits up to
// kInputEndRequestWaitMilliseconds on the request itself, and is true as soon
// as one comes. On POSIX a terminal's signal is made pending in every process
// of its group at once, and the command's handler runs before the read that
// meets the end returns: there is nothing to wait for.
bool inputEndedByInterrupt(std::FILE* input);
