// console/: how the command's texts reach standard output and standard error,
// the part that is the same on every system: the walk through a format, the
// masking of what comes from a file, and the report's final check. How a
// screen is written to is platform/terminal.h's. Only driver/ prints.
//
// A stream that a program reads (a pipe, a file, a device) gets exact bytes:
// the texts in the build's encoding (Shift_JIS by default), each path as it
// was given, and the bytes of a chunk identifier as the file holds them.
// Scripts made for the command rely on every one of them.
//
// A stream that a person reads gets characters instead. A POSIX terminal gets
// the texts in UTF-8, the spelling nearly every terminal reads, unless its
// locale names the build's own set (Shift_JIS, in the default build), which
// gets the texts' own bytes, or another set (Shift_JIS in the UTF-8 build,
// EUC-JP, GB18030, Big5, ISO 8859...), which gets the UTF-8 spelling
// converted by the C library, '?' for each character the set lacks. A path
// keeps its bytes there, as the person typed them in that set. A Windows
// console gets UTF-16 through WriteConsoleW, with each path as the UTF-16 name
// the command received, so that every console code page shows the same
// characters. Nothing taken from a file reaches a screen as a control: a
// chunk identifier shows only printable ASCII, and a path shows '?' for each
// character that would steer the screen (C0, DEL, C1, the bidirectional
// controls, the line and paragraph separators) and, on a terminal, for each
// byte that is no character of its set, so that neither a hostile file nor
// its name can send escape sequences to a person's terminal or make a name
// read in another order than its bytes.
//
// Which treatment each stream gets is decided once, by consoleInit; until
// then both streams get bytes.
#pragma once

#include <type_traits>

#include "console/format.h"

// Decides, for standard output and standard error each, whether a person or a
// program reads it. Called once at the start of the command.
void consoleInit();

// The formats take printf's conversions, with two of their own: %s takes a
// `const FilePath*` and prints the path, and %c takes a byte read from a file.
// Numbers use %d, %u, %X, %ld and %lu with flags and width. The compiler checks
// every call's arguments against its format (console/format.h).

// The printers behind the two below, through a va_list. Call those instead:
// nothing checks a call to these.
void reportPrintUnchecked(ConsoleText format, ...);
void errorPrintUnchecked(ConsoleText format, ...);

// Prints to standard output: the report and the closing line.
template <typename... Args>
void reportPrint(PrintFormat<std::type_identity_t<Args>...> format, Args... args) {
    reportPrintUnchecked(format.text, args...);
}

// Prints a failure message to standard error, after flushing standard output:
// when both streams reach the same file or terminal, the report must come
// before the message that ends it.
template <typename... Args>
void errorPrint(PrintFormat<std::type_identity_t<Args>...> format, Args... args) {
    errorPrintUnchecked(format.text, args...);
}

// Ends the report: flushes standard output and checks, once, that every byte
// of it was written. A reader that has gone (a closed pipe) is no failure: the
// report is dropped and the conversion stands. Any other loss (a full disk, an
// I/O error) would let a script take a cut report for a whole one: it returns
// -1, for the caller to say so. Returns 0 otherwise.
int reportFinish();
