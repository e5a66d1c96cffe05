// Whether a person or a program reads a standard stream, and so how texts
// must be written to it.
#pragma once

struct StreamTreatment {
    bool screen;  // a person reads it: bytes from a file are masked
    bool utf8;    // the texts' UTF-8 spelling rather than the build's bytes
#ifdef _WIN32
    void* console;  // a console handle written in UTF-16, or null
#endif
};

// What fits the stream on file descriptor 1 or 2. Anything that is not a
// terminal or console gets the build's exact bytes.
StreamTreatment streamTreatmentOf(int descriptor);
