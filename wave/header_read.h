// Reading and checking the input file's header, one step at a time. The
// reader prints nothing: each step hands back what it met (a chunk header,
// the format record), the end of the walk with the input's description, or
// the failure that stopped it. The caller reports each step before it asks
// for the next, so the report keeps its order when a failure comes halfway.
#pragma once

#include <cstdint>

#include "wave/input_stream.h"
#include "wave/records.h"

// What the conversion needs to know about the input, as found by the reader.
// The samples follow where the reader leaves the stream.
struct InputDescription {
    uint32_t sampleRate;     // of the last "fmt " chunk met
    uint16_t bitsPerSample;  // of the last "fmt " chunk met
    uint32_t dataSize;       // bytes of sample data as declared, an unsigned count; the
                             // input may end sooner
};

// Why the input's header was not read, and where.
enum class HeaderFailureKind {
    kNone,
    kCannotOpen,         // inputOpen refused the input: nothing was read
    kStandardErrorIsInput,   // standard error is the input's file: a message would be
                             // written into it
    kStandardOutputIsInput,  // standard output is the input's file: the report would be
                             // written into it
    kReadFailed,         // a read stopped short: `position` is where (the RIFF header
                         // cut short by the end of the input, or any read that failed)
    kNotRiff,            // the first identifier is not "RIFF"
    kNoWave,             // the third field is not "WAVE"
    kFormatCutShort,     // the input ends inside a "fmt " chunk's 16-byte record
    kNotStereo,          // `value`: the channel count
    kNotPcm,             // `value`: the format tag, as stored
    kNotEightOrSixteen,  // `value`: the bits per sample
    kNoFormat,           // the walk ended without a "fmt " chunk before "data"
    kNoData,             // the walk ended without a "data" chunk
};

struct HeaderFailure {
    HeaderFailureKind kind;
    int64_t position;  // bytes read from the start of the input when it stopped
    uint32_t value;    // the value a format check refused
};

// What one step of the reader met.
enum class HeaderStepKind {
    kChunk,    // a chunk header: `chunk`; for "data" the last one the reader reads
    kFormat,   // the 16-byte record of the "fmt " chunk just met: `format`
    kEnd,      // the walk is over and the header is good: `description`
    kFailure,  // the walk stopped: `failure`
};

struct HeaderStep {
    HeaderStepKind kind;
    ChunkHeader chunk;
    WavFormat format;
    InputDescription description;
    HeaderFailure failure;
};

// The reader's place in the header between two steps.
enum class HeaderReadStage {
    kRiffHeader,    // the RIFF header is next
    kChunkHeader,   // a chunk header is next
    kFormatRecord,  // the record of the "fmt " chunk just met is next
    kFormatCheck,   // the record is read and shown; its check is next
    kChunkSkip,     // the rest of the chunk just met is to be skipped
    kWalkEnd,       // no chunk is left to read: the end's checks are next
    kOver,          // the end or a failure was handed back; nothing follows
};

struct HeaderReader {
    InputStream* stream;
    HeaderReadStage stage;
    ChunkHeader chunk;  // the chunk being read
    int64_t dataStart;  // the position of its first data byte
    WavFormat format;   // its format record, for a "fmt " chunk
    bool formatSeen;
    bool dataSeen;
    InputDescription description;
    HeaderStep last;  // what the reader handed back at its end or failure
};

// A reader of the header of `stream`, from its position (the start of the
// input). Reads nothing yet.
HeaderReader headerReaderStart(InputStream* stream);

// Reads on to the next thing the report shows, and hands it back: a chunk
// header, a format record, the end of the walk (at the first header that
// cannot be read whole, or after "data"), or a failure. After the end or a
// failure, it hands back the same again. At the end the stream stands at the
// first byte of the samples.
HeaderStep wavHeaderRead(HeaderReader* reader);

// Reads the 16-byte format record at the stream's position, whatever the
// "fmt " chunk declares. Returns 0, or -1 if the input ends or fails first.
int wavFormatRead(InputStream* stream, WavFormat* format);

// Whether the check must look into an extensible record's extension (the 24
// bytes after the record) to know its format: a stereo record of tag 0xFFFE,
// the only one the check gets that far with.
bool wavFormatExtensionWanted(const WavFormat& format);

// Reads the extension that follows the record, if the "fmt " chunk declares
// it whole (`chunkBytes`) and the input holds it. Returns 0, or -1 if it is
// not there.
int wavFormatExtensionRead(InputStream* stream, uint32_t chunkBytes,
                           WavFormatExtension* extension);

// Checks that the record is stereo PCM of 8 or 16 bits, in that order;
// `extension` is the record's extension if it was read, or null. A stored tag
// of 0xFFFE counts as PCM when the extension names PCM. Returns a failure of
// kind kNone when the format can be converted.
HeaderFailure wavFormatCheck(const WavFormat& format, const WavFormatExtension* extension);
