// POSIX only: waiting for a descriptor without missing a stop request. Every
// wait of the command (the input's reads, the standard streams' writes) goes
// through here, so that from the moment the signals are caught a handled
// signal ends the wait at once, even one that lands just before it starts.
#pragma once

// Waits until `descriptor` is ready for `events` (POLLIN or POLLOUT), and
// returns true; an error or a hang-up counts as ready, for the read or write
// that follows to report. Once a stop has been requested (interruptRequested)
// it no longer waits: it returns whether the descriptor is ready now.
bool descriptorWait(int descriptor, short events);
