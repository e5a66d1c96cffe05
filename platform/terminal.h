// Writing text to a terminal or console: whether a person or a program reads
// a standard stream, and how a person's screen gets the texts in the
// characters it shows.
#pragma once

#include <cstddef>
#include <cstdio>

#include "platform/path.h"

struct StreamTreatment {
    bool screen;  // a person reads it: bytes from a file are masked
    bool utf8;    // the texts' UTF-8 spelling rather than the build's bytes
    // Null, or what writes the texts' UTF-8 spelling in the screen's own
    // characters (screenTextWrite): on POSIX a conversion into a terminal's
    // character set, on Windows a console handle written in UTF-16.
    void* screenWriter;
    // POSIX: null where the screen reads UTF-8 (the C and POSIX locales
    // included), else the terminal's own locale, which tells the characters
    // of its set from bytes that are none (screenNameWrite).
    void* screenLocale;
};

// A character that would steer a screen rather than show on it, by its
// Unicode code point: C0, DEL and C1, which start escape sequences and move
// the cursor; the bidirectional controls, which make a name read in another
// order than its characters (`a<U+202E>vaw.exe` shows as `aexe.wav`); and the
// line and paragraph separators, which break a line where none is.
constexpr bool characterSteersScreen(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// What fits the stream on file descriptor 1 or 2. Anything that is not a
// terminal or console gets the build's exact bytes.
StreamTreatment streamTreatmentOf(int descriptor);

// Writes UTF-8 text through the treatment's screen writer, which must be
// there, each character the screen's set lacks as '?'.
void screenTextWrite(const StreamTreatment& treatment, std::FILE* file, const char* text,
                     size_t length);

// Writes a name to a screen as its characters, and returns true; returns
// false, writing nothing, for a stream that is not a screen, which gets the
// name's bytes. Every character that would steer the screen shows as '?', and
// so does every byte that is no character of the screen's set: a terminal
// gets the name's bytes as the person typed them in its set, judged in its own
// locale; a Windows console gets the UTF-16 name the command received.
bool screenNameWrite(const StreamTreatment& treatment, std::FILE* file, const FilePath& path);

// A Windows console is written in UTF-16, from a buffer of this many units,
// one piece after another. The two cuts below decide the pieces; they are
// plain computations, built on every system so that their cases run
// everywhere.
constexpr size_t kConsolePieceUnits = 256;

// Copies the next piece of a UTF-16 name (a unit in each wchar_t, whatever
// its width) into `shown`, at most `capacity` units (2 or more), as a
// console shows it: each unit that would steer the screen, and each
// surrogate without its other half, as '?'; a surrogate pair whole within
// one piece. Returns the number of units in `shown` and moves `*name` past
// as many units of the name; 0 at the name's end.
size_t consoleNamePiece(const wchar_t** name, wchar_t* shown, size_t capacity);

// How many of the first `length` bytes of UTF-8 `text` make the next piece
// of at most `units` UTF-16 units (4 or more): no UTF-8 byte becomes more
// than one unit, so at most `units` bytes, cut where a character ends.
// Never 0 while `length` is not.
size_t utf8PieceLength(const char* text, size_t length, size_t units);
