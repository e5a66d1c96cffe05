// Whether a person or a program reads a standard stream, and so how texts
// must be written to it.
#pragma once

#ifndef _WIN32
#include <iconv.h>
#endif

struct StreamTreatment {
    bool screen;  // a person reads it: bytes from a file are masked
    bool utf8;    // the texts' UTF-8 spelling rather than the build's bytes
#ifdef _WIN32
    void* console;  // a console handle written in UTF-16, or null
#else
    // Null, or a conversion from UTF-8 into the terminal's character set,
    // which the texts' UTF-8 spelling goes through; names never do.
    iconv_t converter;
    // The set is one of ISO 8859's, where 0x80 to 0x9F are the C1 controls
    // themselves rather than bytes of characters.
    bool c1Bytes;
#endif
};

// What fits the stream on file descriptor 1 or 2. Anything that is not a
// terminal or console gets the build's exact bytes.
StreamTreatment streamTreatmentOf(int descriptor);
