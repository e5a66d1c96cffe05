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
