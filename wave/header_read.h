// Reading, reporting and checking the input file's header.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/path.h"
#include "wave/input_stream.h"
#include "wave/records.h"

// What the conversion needs to know about the input, as found by the reader.
struct InputDescription {
    uint32_t sampleRate;     // of the last "fmt " chunk met
    uint16_t bitsPerSample;  // of the last "fmt " chunk met
    int64_t dataOffset;      // position of the first byte of the "data" chunk's data
    uint32_t dataSize;       // bytes of sample data as declared, an unsigned count; the
                             // input may end sooner
};

// Opens the input into `stream`, prints its report to standard output while
// walking its chunks up to "data", and checks its format. Returns 0 with every
// field of `input` set and the stream left at the first byte of the samples,
// for the conversion to read on; or -1 after printing why (a format record
// cut short by the end of the input, and standard error that is the input's
// file, are the failures that print nothing). Standard output or error that
// is the input's file is refused before a byte of the report.
// Either way the stream stays open for the caller, which closes it: the one
// owner of the input from its opening to its last sample.
int wavHeaderRead(const FilePath& path, InputStream* stream, InputDescription* input);

// What wavHeaderRead does once the input is open: the report under the name
// `path`, the RIFF header and the chunk walk, reading on from the stream's
// position.
int wavChunksRead(const FilePath& path, InputStream* stream, InputDescription* input);

// Reads the 16-byte format record at the stream's position, prints it, and
// checks that it is stereo PCM of 8 or 16 bits; `chunkBytes` is the size the
// "fmt " chunk declares, which says whether an extensible record's extension
// is there to be read. Returns 0 if so, -1 otherwise.
int wavFormatCheck(InputStream* stream, uint32_t chunkBytes, WavFormat* format);
