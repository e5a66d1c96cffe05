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
    // The screen's set is one of ISO 8859's, where 0x80 to 0x9F are the C1
    // controls themselves rather than bytes of characters.
    bool c1Bytes;
    // Null, or what writes the texts' UTF-8 spelling in the screen's own
    // characters (screenTextWrite): on POSIX a conversion into a terminal's
    // character set, on Windows a console handle written in UTF-16.
    void* screenWriter;
};

// What fits the stream on file descriptor 1 or 2. Anything that is not a
// terminal or console gets the build's exact bytes.
StreamTreatment streamTreatmentOf(int descriptor);

// Writes UTF-8 text through the treatment's screen writer, which must be
// there, each character the screen's set lacks as '?'.
void screenTextWrite(const StreamTreatment& treatment, std::FILE* file, const char* text,
                     size_t length);

// Writes a name to a screen that takes names in a form of its own (a Windows
// console, which gets the UTF-16 name the command received, each control as
// '?'), and returns true; returns false, writing nothing, for any other
// stream, which gets the name's bytes.
bool screenNameWrite(const StreamTreatment& treatment, const FilePath& path);
