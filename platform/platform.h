// platform/: every question and call whose answer or form differs between
// POSIX systems and Windows, one header per concern:
//
// - path.h: file names as the command received them;
// - file.h: files and which file they are (kinds, identities), opening,
//   locking, reading and positioning them;
// - standard_streams.h: the standard streams when the command starts, and
//   the rules for writing the report;
// - interrupt.h: signals and console events;
// - terminal.h: writing text to a terminal or console.
//
// Each has its POSIX side in a *_posix.cpp source and its Windows side in a
// *_windows.cpp source, and the build compiles one of the two; what both
// share lives in a source without a suffix. The rest of the command asks
// these questions and decides what to do with the answers; outside this
// folder only the entry point (driver/main.cpp, where Windows starts the
// command at wmain with UTF-16 arguments) knows which system it runs on.
#pragma once
