// The header reader on its own, without the command: bytes in, and out what
// each step of the reader met (chunk headers, format records), then the
// input's description or the failure, with its position and value. Nothing
// is printed; what the command prints for each step and failure, on which
// stream, is the end-to-end tests' (report_test.cpp).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "wave/header_read.h"
#include "wave/input_stream.h"

namespace {

using fixture::chunk;
using fixture::chunkDeclaring;
using fixture::formatRecord;
using fixture::le16;
using fixture::le32;
using fixture::pcmFormat;
using fixture::riffWave;

// Turns each failure kind into the word used in step lines, so that expected and actual kinds are
// compared, and shown on a mismatch, as names rather than enum numbers.
std::string failureName(HeaderFailureKind kind) {
    switch (kind) {
        case HeaderFailureKind::kNone:
            return "none";
        case HeaderFailureKind::kCannotOpen:
            return "cannotOpen";
        case HeaderFailureKind::kStandardErrorIsInput:
            return "standardErrorIsInput";
        case HeaderFailureKind::kStandardOutputIsInput:
            return "standardOutputIsInput";
        case HeaderFailureKind::kReadFailed:
            return "readFailed";
        case HeaderFailureKind::kNotRiff:
            return "notRiff";
        case HeaderFailureKind::kNoWave:
            return "noWave";
        case HeaderFailureKind::kFormatCutShort:
            return "formatCutShort";
        case HeaderFailureKind::kNotStereo:
            return "notStereo";
        case HeaderFailureKind::kNotPcm:
            return "notPcm";
        case HeaderFailureKind::kNotEightOrSixteen:
            return "notEightOrSixteen";
        case HeaderFailureKind::kNoFormat:
            return "noFormat";
        case HeaderFailureKind::kNoData:
            return "noData";
    }
    // Reached only if the kind holds a value outside the enumerators listed above; with no default
    // label, a compiler that checks switch coverage can flag an enumerator left out here.
    return "?";
}

// One step as a line: "chunk ID SIZE", "format TAG CHANNELS RATE BYTERATE
// ALIGN BITS", "end RATE BITS DATASIZE" or "failure KIND at POSITION value
// VALUE". The identifier's bytes are written as they are.
std::string stepLine(const HeaderStep& step) {
    // Only the member that matches step.kind is read; the members for the other kinds are not
    // looked at.
    switch (step.kind) {
        case HeaderStepKind::kChunk:
            // Taking exactly four bytes keeps a zero byte inside the identifier instead of ending
            // the string there; ZeroAfterEvenChunk expects an identifier that begins with a zero
            // byte.
            return "chunk " + std::string(step.chunk.chunkId.bytes, 4) + " " +
                   std::to_string(step.chunk.chunkSize);
        case HeaderStepKind::kFormat:
            // to_string widens the 16-bit fields and prints them in decimal, so an extensible tag
            // appears as 65534; the expected-line builders below use to_string too, so both sides
            // print the same digits.
            return "format " + std::to_string(step.format.formatTag) + " " +
                   std::to_string(step.format.channels) + " " +
                   std::to_string(step.format.sampleRate) + " " +
                   std::to_string(step.format.byteRate) + " " +
                   std::to_string(step.format.blockAlign) + " " +
                   std::to_string(step.format.bitsPerSample);
        case HeaderStepKind::kEnd:
            return "end " + std::to_string(step.description.sampleRate) + " " +
                   std::to_string(step.description.bitsPerSample) + " " +
                   std::to_string(step.description.dataSize);
        case HeaderStepKind::kFailure:
            return "failure " + failureName(step.failure.kind) + " at " +
                   std::to_string(step.failure.position) + " value " +
                   std::to_string(step.failure.value);
    }
    return "?";
}

// Builds the same line shape as stepLine from plain values, so a case's expected steps and the
// reader's actual steps compare as strings.
std::string chunkLine(const std::string& id, uint32_t size) {
    return "chunk " + id + " " + std::to_string(size);
}
std::string formatLine(uint16_t tag, uint16_t channels, uint32_t rate, uint32_t byteRate,
                       uint16_t align, uint16_t bits) {
    return "format " + std::to_string(tag) + " " + std::to_string(channels) + " " +
           std::to_string(rate) + " " + std::to_string(byteRate) + " " + std::to_string(align) +
           " " + std::to_string(bits);
}
// Builds the record of a stereo PCM format: the block holds 2 channels times the bytes per sample,
// and the byte rate is the sample rate times that. For 44100 Hz and 16 bits this gives align 4 and
// byte rate 176400; for 8000 Hz and 8 bits it gives align 2 and byte rate 16000.
std::string pcmLine(uint32_t rate, uint16_t bits) {
    uint16_t align = static_cast<uint16_t>(2 * (bits / 8));
    return formatLine(1, 2, rate, rate * align, align, bits);
}
std::string endLine(uint32_t rate, uint16_t bits, uint32_t dataSize) {
    return "end " + std::to_string(rate) + " " + std::to_string(bits) + " " +
           std::to_string(dataSize);
}
// The value defaults to 0 for failures that carry no refused value, such as a short read or a
// missing chunk.
std::string failureLine(const char* kind, int64_t position, uint32_t value = 0) {
    return "failure " + std::string(kind) + " at " + std::to_string(position) + " value " +
           std::to_string(value);
}

// The name becomes the test's name, input is the exact file content, and steps are the expected
// lines in the order the reader hands them back.
struct ReaderCase {
    const char* name;
    std::string input;
    std::vector<std::string> steps;  // the last is the end or the failure
};

// gtest finds this overload and prints the case by its name, not as a dump of its input bytes.
void PrintTo(const ReaderCase& c, std::ostream* os) {
    *os << c.name;
}

// kFmt16 is 24 bytes: an 8-byte chunk header and a 16-byte record. kData is 16 bytes: an 8-byte
// header and four 16-bit samples. Behind the 12-byte RIFF header, a leading kFmt16 therefore ends
// at byte 36.
const std::string kFmt16 = chunk("fmt ", pcmFormat(44100, 16));
const std::string kData = chunk("data", fixture::samples16({1, -1, 300, -300}));

std::vector<ReaderCase> readerCases() {
    // These are the expected lines most cases share: the 16-byte "fmt " chunk header, its stereo
    // 16-bit 44100 Hz record, and the 8-byte "data" chunk header.
    const std::string fmt16 = chunkLine("fmt ", 16);
    // In Fmt12 the record is read in full, all 16 bytes, yet the next chunk is looked for 12 bytes
    // after the body starts. The record's last four bytes are therefore met as an identifier, and
    // the le32(0) after them is read as its size. The data chunk then starts at 20 + 16 + 4 = 40.
    const std::string format16 = pcmLine(44100, 16);
    // The cases with odd and even chunks show that a byte after an odd-sized body is skipped only
    // when it is zero, and no byte is skipped after an even body. In ZeroAfterEvenChunk the zero
    // starts the next identifier "\0fmt", and the bytes 0x20 0x10 0x00 0x00 give the size 0x1020.
    // Skipping that size runs off the end at 63 = 12 + 10 + 1 + 24 + 16.
    const std::string data8 = chunkLine("data", 8);
    // Had 8 + 0xFFFFFFF8 wrapped to 0 in 32 bits, the walk would land back on the "fmt " chunk at
    // byte 20. SizeMinus8 expects noFormat at 60, the end of the file, instead. SizePastEnd
    // likewise ends at 62, the file's end, with no data chunk met.
    const std::string sizedJunk = chunkDeclaring("junk", 0xFFFFFFF8, "");
    // Positions are byte offsets from the start of the file, and a failure's position is how far
    // the reader had read when it refused. It is 36 after a 16-byte record, even when the chunk
    // declares 18 or 40 bytes. It is 60 when a 24-byte extension was read as well, as in
    // ExtensibleFloatGuid.
    return {
        {"Canonical", fixture::canonical16(fixture::samples16({1, -1, 300, -300})),
         {fmt16, format16, data8, endLine(44100, 16, 8)}},
        {"EmptyFile", "", {failureLine("readFailed", 0)}},
        {"FiveBytes", "RIFF\x24", {failureLine("readFailed", 5)}},
        {"ElevenBytes", "RIFF" + le32(36) + "WAV", {failureLine("readFailed", 11)}},
        {"LowerCaseRiff", "riff" + le32(36) + "WAVE" + kFmt16 + kData,
         {failureLine("notRiff", 12)}},
        {"LowerCaseWave", "RIFF" + le32(36) + "wave" + kFmt16 + kData,
         {failureLine("noWave", 12)}},
        {"OddChunkWithPad", riffWave(chunk("LIST", "abc") + '\0' + kFmt16 + kData),
         {chunkLine("LIST", 3), fmt16, format16, data8, endLine(44100, 16, 8)}},
        {"OddChunkWithoutPad", riffWave(chunk("LIST", "abc") + kFmt16 + kData),
         {chunkLine("LIST", 3), fmt16, format16, data8, endLine(44100, 16, 8)}},
        {"ZeroAfterEvenChunk", riffWave(chunk("LIST", "ab") + '\0' + kFmt16 + kData),
         {chunkLine("LIST", 2), chunkLine(std::string("\0fmt", 4), 0x1020),
          failureLine("noFormat", 63)}},
        {"Fmt18", riffWave(chunk("fmt ", pcmFormat(44100, 16) + le16(0)) + kData),
         {chunkLine("fmt ", 18), format16, data8, endLine(44100, 16, 8)}},
        {"Fmt12",
         riffWave(chunkDeclaring("fmt ", 12, formatRecord(1, 2, 44100, 176400, 4, 16)) + le32(0) +
                  kData),
         {chunkLine("fmt ", 12), format16, chunkLine(std::string("\x04\x00\x10\x00", 4), 0), data8,
          endLine(44100, 16, 8)}},
        // The checks in their order: channels, then format, then bits.
        {"Mono", riffWave(chunk("fmt ", formatRecord(1, 1, 44100, 88200, 2, 16)) + kData),
         {fmt16, formatLine(1, 1, 44100, 88200, 2, 16), failureLine("notStereo", 36, 1)}},
        {"MonoFloat", riffWave(chunk("fmt ", formatRecord(3, 1, 8000, 32000, 4, 32)) + kData),
         {fmt16, formatLine(3, 1, 8000, 32000, 4, 32), failureLine("notStereo", 36, 1)}},
        {"FloatTag", riffWave(chunk("fmt ", formatRecord(3, 2, 44100, 352800, 8, 32)) + kData),
         {fmt16, formatLine(3, 2, 44100, 352800, 8, 32), failureLine("notPcm", 36, 3)}},
        {"Bits24", riffWave(chunk("fmt ", formatRecord(1, 2, 48000, 288000, 6, 24)) + kData),
         {fmt16, formatLine(1, 2, 48000, 288000, 6, 24), failureLine("notEightOrSixteen", 36, 24)}},
        // An extensible record is PCM when its whole extension names PCM; the
        // step shows the stored tag. The extension is read only then.
        {"ExtensiblePcm", riffWave(chunk("fmt ", fixture::extensibleFormat(2, 96000, 16)) + kData),
         {chunkLine("fmt ", 40), formatLine(0xFFFE, 2, 96000, 384000, 4, 16), data8,
          endLine(96000, 16, 8)}},
        {"ExtensibleTag",
         riffWave(chunk("fmt ", formatRecord(0xFFFE, 2, 44100, 176400, 4, 16)) + kData),
         {fmt16, formatLine(0xFFFE, 2, 44100, 176400, 4, 16), failureLine("notPcm", 36, 0xFFFE)}},
        {"ExtensibleFloatGuid",
         riffWave(chunk("fmt ", fixture::extensibleFormat(2, 48000, 32, 22, fixture::kFloatGuid)) +
                  kData),
         {chunkLine("fmt ", 40), formatLine(0xFFFE, 2, 48000, 384000, 8, 32),
          failureLine("notPcm", 60, 0xFFFE)}},
        {"ExtensibleDeclares18",
         riffWave(chunkDeclaring("fmt ", 18, fixture::extensibleFormat(2, 96000, 16)) + kData),
         {chunkLine("fmt ", 18), formatLine(0xFFFE, 2, 96000, 384000, 4, 16),
          failureLine("notPcm", 36, 0xFFFE)}},
        {"ExtensibleMono", riffWave(chunk("fmt ", fixture::extensibleFormat(1, 96000, 16)) + kData),
         {chunkLine("fmt ", 40), formatLine(0xFFFE, 1, 96000, 192000, 2, 16),
          failureLine("notStereo", 36, 1)}},
        // 8 bits pass the reader; the command refuses them after the walk.
        {"Bits8", riffWave(chunk("fmt ", pcmFormat(8000, 8)) + chunk("data", "abcd")),
         {fmt16, pcmLine(8000, 8), chunkLine("data", 4), endLine(8000, 8, 4)}},
        // A later "fmt " chunk replaces an earlier one, 8 bits or 16.
        {"SecondFmtReplacesFirst",
         riffWave(chunk("fmt ", pcmFormat(8000, 8)) + chunk("fmt ", pcmFormat(22050, 16)) + kData),
         {fmt16, pcmLine(8000, 8), fmt16, pcmLine(22050, 16), data8, endLine(22050, 16, 8)}},
        {"SecondFmtEightBits", riffWave(kFmt16 + chunk("fmt ", pcmFormat(8000, 8)) + kData),
         {fmt16, format16, fmt16, pcmLine(8000, 8), data8, endLine(8000, 8, 8)}},
        // A refusal ends the walk at once: a later chunk cannot undo it.
        {"RefusalThenGoodFmt",
         riffWave(chunk("fmt ", formatRecord(1, 1, 44100, 88200, 2, 16)) + kFmt16 + kData),
         {fmt16, formatLine(1, 1, 44100, 88200, 2, 16), failureLine("notStereo", 36, 1)}},
        {"FormatCutShort", riffWave("fmt " + le32(16) + std::string(10, '\0')),
         {fmt16, failureLine("formatCutShort", 30)}},
        {"FmtHeaderAtEnd", riffWave("fmt " + le32(16)), {fmt16, failureLine("formatCutShort", 20)}},
        {"DataOnly", riffWave(kData), {data8, failureLine("noFormat", 20)}},
        {"DataBeforeFmt", riffWave(kData + kFmt16), {data8, failureLine("noFormat", 20)}},
        {"BareRiffWave", riffWave(""), {failureLine("noFormat", 12)}},
        // A missing "data" chunk is the reader's failure; an 8-bit format
        // before it is not looked at by then.
        {"FmtWithoutData", riffWave(kFmt16), {fmt16, format16, failureLine("noData", 36)}},
        {"EightBitsWithoutData", riffWave(chunk("fmt ", pcmFormat(8000, 8))),
         {fmt16, pcmLine(8000, 8), failureLine("noData", 36)}},
        // Nothing after the "data" chunk's header is read.
        {"ChunksAfterData", riffWave(kFmt16 + kData + chunk("LIST", "after")),
         {fmt16, format16, data8, endLine(44100, 16, 8)}},
        {"SizeMinus8", riffWave(sizedJunk + kFmt16 + kData),
         {chunkLine("junk", 0xFFFFFFF8), failureLine("noFormat", 60)}},
        {"SizePastEnd", riffWave(kFmt16 + chunkDeclaring("LIST", 1000, "ab") + kData),
         {fmt16, format16, chunkLine("LIST", 1000), failureLine("noData", 62)}},
        {"PlaceholderDataSize", riffWave(kFmt16 + chunkDeclaring("data", 0xFFFFFFFF, "")),
         {fmt16, format16, chunkLine("data", 0xFFFFFFFF), endLine(44100, 16, 0xFFFFFFFF)}},
    };
}

class HeaderReaderTest : public testing::TestWithParam<ReaderCase> {};

// Each case goes through a real file and an opened stream, so stream positions are the reader's
// own reads.
TEST_P(HeaderReaderTest, HandsBackEachStepThenTheEndOrTheFailure) {
    const ReaderCase& c = GetParam();
    std::filesystem::path file = fixture::scratchDir() / "in.wav";
    fixture::writeFile(file, c.input);
    std::string shown = file.string();
#ifdef _WIN32
    // On Windows the wide form of the path is passed as well; elsewhere the second member is null.
    // Both pointers point into shown and wide, which live until the test ends.
    std::wstring wide = file.wstring();
    FilePath path{shown.c_str(), wide.c_str()};
#else
    FilePath path{shown.c_str(), nullptr};
#endif
    InputStream stream;
    // ASSERT stops the test here if the file cannot be opened, so the reader never runs on a
    // stream that failed to open.
    ASSERT_EQ(inputOpen(path, &stream), 0);
    HeaderReader reader = headerReaderStart(&stream);
    std::vector<std::string> steps;
    // The bound lets a reader that keeps handing back chunk or format steps past the expected
    // count show up as a longer vector in the final comparison, instead of looping forever.
    for (size_t i = 0; i < c.steps.size() + 2; ++i) {
        HeaderStep step = wavHeaderRead(&reader);
        steps.push_back(stepLine(step));
        if (step.kind == HeaderStepKind::kEnd || step.kind == HeaderStepKind::kFailure) {
            // Asked again, the reader hands back the same and reads nothing.
            int64_t position = stream.position;
            EXPECT_EQ(stepLine(wavHeaderRead(&reader)), steps.back());
            EXPECT_EQ(stream.position, position);
            break;
        }
    }
    // The whole sequence is compared at once, so a missing, extra or reordered step fails with
    // both lists printed.
    EXPECT_EQ(steps, c.steps);
    inputClose(&stream);
}

INSTANTIATE_TEST_SUITE_P(Inputs, HeaderReaderTest, testing::ValuesIn(readerCases()),
                         [](const testing::TestParamInfo<ReaderCase>& info) {
                             return std::string(info.param.name);
                         });

// At the end the stream stands at the first byte of the samples.
TEST(HeaderReader, LeavesTheStreamAtTheFirstSample) {
    std::filesystem::path file = fixture::scratchDir() / "in.wav";
    fixture::writeFile(file, riffWave(chunk("LIST", "abc") + kFmt16 + kData));
    std::string shown = file.string();
#ifdef _WIN32
    std::wstring wide = file.wstring();
    FilePath path{shown.c_str(), wide.c_str()};
#else
    FilePath path{shown.c_str(), nullptr};
#endif
    InputStream stream;
    ASSERT_EQ(inputOpen(path, &stream), 0);
    HeaderReader reader = headerReaderStart(&stream);
    HeaderStep step;
    // The walk is driven exactly as the command would drive it: steps are taken until one is
    // neither a chunk nor a format record.
    do {
        step = wavHeaderRead(&reader);
    } while (step.kind == HeaderStepKind::kChunk || step.kind == HeaderStepKind::kFormat);
    ASSERT_EQ(step.kind, HeaderStepKind::kEnd);
    // The expected position is 55: the 12-byte RIFF header, the 11-byte LIST chunk (8-byte header
    // and 3-byte body, with no pad after it), the 24-byte "fmt " chunk, and the 8-byte data chunk
    // header.
    EXPECT_EQ(stream.position, 12 + 11 + 24 + 8);
    unsigned char first[2];
    ASSERT_EQ(inputRead(&stream, first, 2), 2u);
    // The first sample of kData is 1, so when it is stored little-endian its low byte, read first,
    // is 1.
    EXPECT_EQ(first[0], 1);
    inputClose(&stream);
}

// The format check alone: the first rule broken, with the value it refused.
struct CheckCase {
    // extensionGiven chooses whether the check gets a pointer to extension or null. kind and value
    // give the expected outcome, which is kNone with 0 when the format passes.
    const char* name;
    WavFormat format;
    bool extensionGiven;
    WavFormatExtension extension;
    HeaderFailureKind kind;
    uint32_t value;
};

void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

// With these 16 subformat bytes, a cbSize of 22 is accepted (ExtensiblePcm) and a cbSize of 21 is
// refused (ExtensibleCbSize21).
WavFormatExtension pcmExtension(uint16_t cbSize) {
    WavFormatExtension extension{cbSize, 16, 3, {}};
    const unsigned char guid[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                    0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    std::copy(guid, guid + 16, extension.subFormat);
    return extension;
}

class FormatCheckTest : public testing::TestWithParam<CheckCase> {};

TEST_P(FormatCheckTest, RefusesTheFirstRuleBroken) {
    const CheckCase& c = GetParam();
    HeaderFailure failure = wavFormatCheck(c.format, c.extensionGiven ? &c.extension : nullptr);
    // Comparing through failureName makes a mismatch print kind names rather than numbers.
    EXPECT_EQ(failureName(failure.kind), failureName(c.kind));
    EXPECT_EQ(failure.value, c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, FormatCheckTest,
    testing::Values(
        CheckCase{"Pcm16", {1, 2, 44100, 176400, 4, 16}, false, {}, HeaderFailureKind::kNone, 0},
        CheckCase{"Pcm8", {1, 2, 8000, 16000, 2, 8}, false, {}, HeaderFailureKind::kNone, 0},
        CheckCase{"Mono", {1, 1, 8000, 16000, 2, 16}, false, {}, HeaderFailureKind::kNotStereo, 1},
        CheckCase{"SixChannelsFloat", {3, 6, 8000, 0, 0, 32}, false, {},
                  HeaderFailureKind::kNotStereo, 6},
        CheckCase{"Float", {3, 2, 8000, 0, 0, 32}, false, {}, HeaderFailureKind::kNotPcm, 3},
        CheckCase{"Bits24", {1, 2, 8000, 0, 0, 24}, false, {},
                  HeaderFailureKind::kNotEightOrSixteen, 24},
        CheckCase{"Bits12", {1, 2, 8000, 0, 0, 12}, false, {},
                  HeaderFailureKind::kNotEightOrSixteen, 12},
        CheckCase{"ExtensibleUnread", {0xFFFE, 2, 8000, 0, 0, 16}, false, {},
                  HeaderFailureKind::kNotPcm, 0xFFFE},
        CheckCase{"ExtensiblePcm", {0xFFFE, 2, 8000, 0, 0, 16}, true, pcmExtension(22),
                  HeaderFailureKind::kNone, 0},
        CheckCase{"ExtensibleCbSize21", {0xFFFE, 2, 8000, 0, 0, 16}, true, pcmExtension(21),
                  HeaderFailureKind::kNotPcm, 0xFFFE},
        CheckCase{"ExtensiblePcm24", {0xFFFE, 2, 8000, 0, 0, 24}, true, pcmExtension(22),
                  HeaderFailureKind::kNotEightOrSixteen, 24},
        CheckCase{"PcmTagIgnoresExtension", {1, 2, 8000, 0, 0, 16}, true, pcmExtension(0),
                  HeaderFailureKind::kNone, 0}),
    [](const testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

}  // namespace
