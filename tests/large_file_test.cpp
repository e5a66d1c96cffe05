// Inputs of several GiB: a "data" chunk between 2 and 4 GiB, where positions
// and sizes must not wrap at 2 GiB anywhere, and streams with a placeholder
// size that run on past 2 and 4 GiB and up to the largest WAVE file. The
// inputs are sparse, so they cost almost no disk; the outputs are real and are
// removed as soon as they are checked.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/run.h"
#include "support/texts.h"

namespace {

using fixture::chunk;

constexpr uint32_t kDataSize = 0x90000000;  // 2.25 GiB of 16-bit frames
constexpr uint64_t kFrames = kDataSize / 4;
constexpr uint64_t kOutputData = kFrames * 2;

// Writes `bytes` at `offset`, growing the file; skipped regions stay holes.
void writeAt(const std::filesystem::path& path, uint64_t offset, const std::string& bytes) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(file.flush()) << "cannot write at " << offset;
}

std::string readAt(const std::filesystem::path& path, uint64_t offset, size_t count) {
    std::ifstream file(path, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(offset));
    std::string bytes(count, '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<size_t>(file.gcount()));
    return bytes;
}

constexpr uint64_t kGiB = uint64_t{1} << 30;
// The most 8-bit frames an output can hold: 0xFFFFFFDA bytes of data.
constexpr uint64_t kLargestOutputFrames = 0xFFFFFFDA / 2;

#ifdef _WIN32
const char* const kNullDevice = "NUL";
#else
const char* const kNullDevice = "/dev/null";
#endif

struct LongStreamCase {
    const char* name;
    uint32_t declared;       // the "data" chunk's declared size, a placeholder
    uint64_t dataBytes;      // the bytes of samples that really follow it
    run::InputWay way;       // the input as in.wav, or as "-" through a pipe
    bool intoNullDevice;     // the output is /dev/null (NUL) rather than out.wav
    bool readsLargestInput;  // it reads about 8 GiB: only where that is quick
};

void PrintTo(const LongStreamCase& c, std::ostream* os) {
    *os << c.name;
}

const LongStreamCase kLongStreamCases[] = {
    // Each placeholder with more samples than its value would allow as a
    // length: none of them is a limit.
    {"Placeholder7FFFFFFF", 0x7FFFFFFF, 5 * kGiB / 2, run::InputWay::kFile, false, false},
    {"PlaceholderFFFFFFFF", 0xFFFFFFFF, 9 * kGiB / 2, run::InputWay::kFile, false, false},
    {"PlaceholderFFFFFFFF_Piped", 0xFFFFFFFF, 9 * kGiB / 2, run::InputWay::kPipe, false, false},
    // A little more than the value, and 2 bytes that are no whole frame.
    {"Placeholder7FFF0000", 0x7FFF0000, uint64_t{0x7FFF0000} + 0x100002, run::InputWay::kFile,
     false, false},
    // Exactly as many frames as the largest output holds, and 3 bytes that
    // are no frame: nothing is left out, so the conversion succeeds.
    {"AtTheLargestOutput", 0xFFFFFFFF, kLargestOutputFrames * 4 + 3, run::InputWay::kFile, false,
     true},
    // One whole frame past it (almost 8 GiB): the samples that fit are
    // written, and the command fails. With the case before, this pins the
    // limit to the frame.
    {"PastTheLargestOutput", 0x7FFFFFFF, (kLargestOutputFrames + 1) * 4, run::InputWay::kFile, true,
     true},
};

uint64_t outputDataBytes(const LongStreamCase& c) {
    uint64_t frames = c.dataBytes / 4;
    return 2 * (frames < kLargestOutputFrames ? frames : kLargestOutputFrames);
}

// Why this build does not run a case, or nullptr. The build decides what its
// target can do in reasonable time (tests/CMakeLists.txt).
const char* longStreamSkipReason(const LongStreamCase& c) {
#ifdef KENROW_LONG_STREAMS_SKIP
    (void)c;
    return KENROW_LONG_STREAMS_SKIP;
#else
#ifdef KENROW_LARGEST_INPUT_SKIP
    if (c.readsLargestInput) {
        return KENROW_LARGEST_INPUT_SKIP;
    }
#endif
#ifdef KENROW_FILE_STREAMS_SKIP
    if (c.way == run::InputWay::kFile) {
        return KENROW_FILE_STREAMS_SKIP;
    }
#endif
    (void)c;
    return nullptr;
#endif
}

// The large-file test's output: 2.25 GiB of 16-bit data narrowed.
constexpr uint64_t kLargeFileOutputBytes = 44 + uint64_t{0x90000000} / 2;

// ctest runs each case as a test of its own, several at once under -j: a
// case must not start unless the disk holds every output these tests can
// have written at the same time.
uint64_t outputsAtOnce() {
    uint64_t total = kLargeFileOutputBytes;
    for (const LongStreamCase& c : kLongStreamCases) {
        if (!c.intoNullDevice && longStreamSkipReason(c) == nullptr) {
            total += 44 + outputDataBytes(c);
        }
    }
    return total;
}

// Why the disk cannot hold them, or an empty text.
std::string diskSkipReason(const std::filesystem::path& dir) {
    std::filesystem::space_info space = std::filesystem::space(dir);
    if (space.available >= outputsAtOnce()) {
        return "";
    }
    return "needs " + std::to_string(outputsAtOnce() >> 20) +
           " MiB free for the outputs of the large-file tests, which may run at once; " +
           std::to_string(space.available >> 20) + " MiB available";
}

TEST(LargeFile, ConvertsDataBetween2And4GiB) {
    std::filesystem::path dir = fixture::scratchDir();
    std::string noRoom = diskSkipReason(dir);
    if (!noRoom.empty()) {
        GTEST_SKIP() << noRoom;
    }

    // Marked frames at the start, across the 2 GiB boundary of the input and
    // at the very end; everything else is zeros (holes).
    const std::string head = fixture::noiseSamples(1000, 11);
    const std::string middle = fixture::noiseSamples(1000, 12);
    const std::string tail = fixture::noiseSamples(1000, 13);
    const uint64_t middleFrame = (uint64_t{1} << 31) / 4 - 500;
    const uint64_t tailFrame = kFrames - 1000;
    std::filesystem::path input = dir / "in.wav";
    fixture::writeFile(input, fixture::riffWave(chunk("fmt ", fixture::pcmFormat(44100, 16))) +
                                  "data" + fixture::le32(kDataSize));
    writeAt(input, 44, head);
    writeAt(input, 44 + middleFrame * 4, middle);
    writeAt(input, 44 + tailFrame * 4, tail);
    ASSERT_EQ(std::filesystem::file_size(input), 44 + uint64_t{kDataSize});

    run::Result result = run::kenrow({"in.wav", "out.wav"}, dir);

    EXPECT_EQ(result.out, run::text(texts::canonicalReport("in.wav", 44100, 16,
                                                           static_cast<int32_t>(kDataSize)) +
                                    texts::converted("in.wav", "out.wav")));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    std::filesystem::path output = dir / "out.wav";
    EXPECT_EQ(std::filesystem::file_size(output), 44 + kOutputData);
    EXPECT_EQ(readAt(output, 0, 44),
              fixture::outputHeader(44100, static_cast<uint32_t>(kOutputData)));
    EXPECT_EQ(readAt(output, 44, 2000), fixture::narrowed(head, 1000));
    EXPECT_EQ(readAt(output, 44 + middleFrame * 2, 2000), fixture::narrowed(middle, 1000));
    EXPECT_EQ(readAt(output, 44 + tailFrame * 2, 2000), fixture::narrowed(tail, 1000));
    // Zeros between the marks become the 8-bit zero level.
    EXPECT_EQ(readAt(output, 44 + 2000, 16), std::string(16, '\x80'));
    EXPECT_EQ(readAt(output, 44 + (tailFrame - 8) * 2, 16), std::string(16, '\x80'));
    std::filesystem::remove_all(dir);
}

// A placeholder size, as decoders writing into a pipe leave, means "to the end
// of the input", however long: every whole frame is converted, up to the most
// a WAVE file can state.
class LongStreamTest : public testing::TestWithParam<LongStreamCase> {
  protected:
    void TearDown() override {
        // A failed assertion must not leave gigabytes behind.
        if (!dir_.empty()) {
            std::filesystem::remove_all(dir_);
        }
    }
    std::filesystem::path dir_;
};

TEST_P(LongStreamTest, ConvertsEveryWholeFrameUpToTheLargestOutput) {
    const LongStreamCase& c = GetParam();
    if (const char* reason = longStreamSkipReason(c)) {
        GTEST_SKIP() << reason;
    }
    dir_ = fixture::scratchDir();
    std::string noRoom = diskSkipReason(dir_);
    if (!noRoom.empty()) {
        GTEST_SKIP() << noRoom;
    }

    // Marked frames at the start, across the 4 GiB boundary of the input
    // where it reaches that far (else across 2 GiB), and at the last frame
    // the output holds; everything else is zeros (holes).
    const uint64_t outputFrames = outputDataBytes(c) / 2;
    const bool pastLargest = c.dataBytes / 4 > kLargestOutputFrames;
    const std::string head = fixture::noiseSamples(1000, 21);
    const std::string middle = fixture::noiseSamples(1000, 22);
    const std::string tail = fixture::noiseSamples(1000, 23);
    const uint64_t middleFrame = (c.dataBytes > 4 * kGiB ? 4 * kGiB : 2 * kGiB) / 4 - 500;
    const uint64_t tailFrame = outputFrames - 1000;
    std::filesystem::path input = dir_ / "in.wav";
    fixture::writeFile(input, fixture::riffWave(chunk("fmt ", fixture::pcmFormat(44100, 16))) +
                                  "data" + fixture::le32(c.declared));
    std::filesystem::resize_file(input, 44 + c.dataBytes);
    writeAt(input, 44, head);
    writeAt(input, 44 + middleFrame * 4, middle);
    writeAt(input, 44 + tailFrame * 4, tail);
    ASSERT_EQ(std::filesystem::file_size(input), 44 + c.dataBytes);

    std::string output = c.intoNullDevice ? kNullDevice : "out.wav";
    run::Result result;
    if (c.way == run::InputWay::kFile) {
        result = run::kenrow({"in.wav", output}, dir_);
    } else {
        run::Redirect redirect;
        redirect.in = run::Redirect::In::kPipeFromFile;
        redirect.path = "in.wav";
        result = run::kenrowRedirected({"-", output}, dir_, redirect);
        // The producer could write everything: the command read to the end.
        EXPECT_TRUE(result.inputTaken);
    }

    // The report shows the placeholder as declared.
    std::string name = run::inputName(c.way);
    std::string report = texts::canonicalReport(name, 44100, 16, static_cast<int32_t>(c.declared));
    if (pastLargest) {
        EXPECT_EQ(result.out, run::text(report));
        EXPECT_EQ(result.err, run::text(texts::outputTooLarge()));
        EXPECT_EQ(result.status, run::kFailureStatus);
    } else {
        EXPECT_EQ(result.out, run::text(report + texts::converted(name, output)));
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
    }
    if (c.intoNullDevice) {
        // Past the largest output the file would hold exactly as much as the
        // at-the-largest case's, under the same header (checked there): the
        // conversion stops at that frame, and a placeholder's first header
        // already states that most.
        return;
    }
    std::filesystem::path out = dir_ / "out.wav";
    EXPECT_EQ(std::filesystem::file_size(out), 44 + outputDataBytes(c));
    EXPECT_EQ(readAt(out, 0, 44),
              fixture::outputHeader(44100, static_cast<uint32_t>(outputDataBytes(c))));
    EXPECT_EQ(readAt(out, 44, 2000), fixture::narrowed(head, 1000));
    EXPECT_EQ(readAt(out, 44 + middleFrame * 2, 2000), fixture::narrowed(middle, 1000));
    EXPECT_EQ(readAt(out, 44 + tailFrame * 2, 2000), fixture::narrowed(tail, 1000));
    // Zeros between the marks become the 8-bit zero level.
    EXPECT_EQ(readAt(out, 44 + (middleFrame - 8) * 2, 16), std::string(16, '\x80'));
    EXPECT_EQ(readAt(out, 44 + (tailFrame - 8) * 2, 16), std::string(16, '\x80'));
    std::filesystem::remove(out);
}

INSTANTIATE_TEST_SUITE_P(Placeholders, LongStreamTest, testing::ValuesIn(kLongStreamCases),
                         [](const testing::TestParamInfo<LongStreamCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
