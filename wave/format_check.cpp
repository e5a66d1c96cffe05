#include <cstring>

#include "wave/header_read.h"

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;

// The PCM sub-format GUID as it is stored on disk (its first three fields
// little-endian).
const unsigned char kPcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                         0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// An extensible format record names its real format in a GUID after the
// 16-byte record. Many writers use it for plain PCM (some at any rate, others
// above 48 kHz), and such samples convert like any others. It counts only
// when the writer says it filled the extension in (cbSize).
bool extensionNamesPcm(const WavFormatExtension& extension) {
    return extension.cbSize >= 22 &&
           std::memcmp(extension.subFormat, kPcmSubFormat, sizeof kPcmSubFormat) == 0;
}

HeaderFailure refusal(HeaderFailureKind kind, uint32_t value) {
    return HeaderFailure{kind, 0, value};
}

}  // namespace

int wavFormatRead(InputStream* stream, WavFormat* format) {
    // The record is read whole whatever the chunk declares: a "fmt " chunk
    // that claims fewer than 16 bytes still yields the 16 bytes after its
    // header.
    unsigned char bytes[kWavFormatBytes];
    if (inputRead(stream, bytes, sizeof bytes) != sizeof bytes) {
        return -1;
    }
    *format = wavFormatDecode(bytes);
    return 0;
}

bool wavFormatExtensionWanted(const WavFormat& format) {
    return format.channels == 2 && format.formatTag == kFormatExtensible;
}

int wavFormatExtensionRead(InputStream* stream, uint32_t chunkBytes,
                           WavFormatExtension* extension) {
    // Only an extension the chunk declares whole and the file really holds.
    // Reads from the byte after the record; the walk finds the next chunk
    // from the declared size, so where this leaves the stream does not
    // matter.
    if (chunkBytes < uint32_t{kWavFormatBytes + kWavFormatExtensionBytes}) {
        return -1;
    }
    unsigned char bytes[kWavFormatExtensionBytes];
    if (inputRead(stream, bytes, sizeof bytes) != sizeof bytes) {
        return -1;
    }
    *extension = wavFormatExtensionDecode(bytes);
    return 0;
}

HeaderFailure wavFormatCheck(const WavFormat& format, const WavFormatExtension* extension) {
    if (format.channels != 2) {
        return refusal(HeaderFailureKind::kNotStereo, format.channels);
    }
    // The stored tag is what the report and the refusal show; only the check
    // looks through an extensible record to the format it names.
    bool pcm = format.formatTag == kFormatPcm ||
               (format.formatTag == kFormatExtensible && extension != nullptr &&
                extensionNamesPcm(*extension));
    if (!pcm) {
        return refusal(HeaderFailureKind::kNotPcm, format.formatTag);
    }
    if (format.bitsPerSample != 8 && format.bitsPerSample != 16) {
        return refusal(HeaderFailureKind::kNotEightOrSixteen, format.bitsPerSample);
    }
    return refusal(HeaderFailureKind::kNone, 0);
}
