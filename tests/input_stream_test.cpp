// The input's step back: bytes given back by a backward move are read again,
// in order, before the file's next bytes, as far back as the look-behind
// reaches and never further. Each case reads and moves on one small file and
// checks, after every step, the result, the position and the bytes read,
// which must always be the file's own bytes at the position the stream
// claims.
#include "wave/input_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fixture.h"

namespace {

// Every byte of the file differs from the others, so that a byte read from
// the wrong place shows.
constexpr int64_t kFileBytes = 200;

unsigned char fileByte(int64_t position) {
    return static_cast<unsigned char>(position * 7 + 3);
}

struct Step {
    bool isMove;       // a move (inputMoveTo) rather than a read (inputRead)
    int64_t amount;    // the byte count to read, or the position to move to
    int result;        // what a move returns: 0, or -1 when it cannot
    int64_t position;  // where the stream stands after the step
};

// Reads `count` bytes; the bytes up to `positionAfter` must come back.
Step read(int64_t count, int64_t positionAfter) {
    return {false, count, 0, positionAfter};
}
Step moveTo(int64_t target, int result, int64_t positionAfter) {
    return {true, target, result, positionAfter};
}

struct StepBackCase {
    const char* name;
    std::vector<Step> steps;
};

void PrintTo(const StepBackCase& c, std::ostream* os) {
    *os << c.name;
}

const int64_t kBehind = static_cast<int64_t>(kInputLookBehind);

std::vector<StepBackCase> stepBackCases() {
    return {
        // A "fmt " chunk that declares 12 bytes: the 16-byte record is read,
        // then the reader steps back to the chunk's end.
        {"BackAFewBytes", {read(8, 8), read(16, 24), moveTo(20, 0, 20), read(8, 28)}},
        {"BackToTheStart", {read(10, 10), moveTo(0, 0, 0), read(12, 12)}},
        {"BackNowhere", {read(10, 10), moveTo(10, 0, 10), read(5, 15)}},
        {"BackBeforeTheStart", {read(10, 10), moveTo(-1, -1, 10), read(5, 15)}},
        {"BackBeforeAnyRead", {moveTo(-1, -1, 0), read(4, 4)}},
        {"BackTheWholeLookBehind",
         {read(100, 100), moveTo(100 - kBehind, 0, 100 - kBehind), read(kBehind, 100)}},
        {"BackOneTooFar",
         {read(100, 100), moveTo(99 - kBehind, -1, 100), read(5, 105), moveTo(99, 0, 99)}},
        // A read larger than the look-behind keeps only its tail.
        {"BackAfterOneLargeRead",
         {read(150, 150), moveTo(150 - kBehind, 0, 150 - kBehind), read(kBehind, 150)}},
        // Many small reads add up to the same look-behind.
        {"BackAfterSmallReads",
         {read(30, 30), read(30, 60), read(30, 90), moveTo(90 - kBehind, 0, 90 - kBehind),
          read(kBehind + 5, 95)}},
        // A step back after a step back: the bytes given back first are read
        // after those given back second.
        {"BackTwice", {read(30, 30), moveTo(25, 0, 25), moveTo(20, 0, 20), read(15, 35)}},
        {"BackTwiceToTheEdge",
         {read(100, 100), moveTo(60, 0, 60), moveTo(100 - kBehind, 0, 100 - kBehind),
          read(kBehind, 100)}},
        {"BackTwiceOneTooFar",
         {read(100, 100), moveTo(60, 0, 60), moveTo(99 - kBehind, -1, 60), read(50, 110)}},
        // Re-reading part of what was given back, then stepping back again
        // into both the re-read bytes and the ones before them.
        {"BackIntoBytesReadAgain",
         {read(30, 30), moveTo(20, 0, 20), read(5, 25), moveTo(12, 0, 12), read(20, 32)}},
        // Bytes given back, read again together with new ones from the file,
        // then the whole look-behind given back.
        {"BackAcrossBytesReadAgain",
         {read(100, 100), moveTo(90, 0, 90), read(20, 110), moveTo(110 - kBehind, 0, 110 - kBehind),
          read(kBehind, 110)}},
        // Forwards within the bytes given back, then on into the file.
        {"ForwardThroughBytesGivenBack",
         {read(20, 20), moveTo(10, 0, 10), moveTo(15, 0, 15), read(10, 25)}},
        {"ForwardPastTheEnd",
         {read(10, 10), moveTo(kFileBytes + 1, -1, kFileBytes), read(5, kFileBytes)}},
        // The last bytes, given back, are read again up to the end.
        {"BackAtTheEnd",
         {read(190, 190), read(20, kFileBytes), moveTo(195, 0, 195), read(10, kFileBytes)}},
    };
}

class StepBackTest : public testing::TestWithParam<StepBackCase> {};

TEST_P(StepBackTest, ReadsTheFileBytesAtEachPosition) {
    std::string content;
    for (int64_t position = 0; position < kFileBytes; ++position) {
        content += static_cast<char>(fileByte(position));
    }
    std::filesystem::path file = fixture::scratchDir() / "input.bin";
    fixture::writeFile(file, content);
    std::string shown = file.string();
#ifdef _WIN32
    std::wstring wide = file.wstring();
    FilePath path{shown.c_str(), wide.c_str()};
#else
    FilePath path{shown.c_str(), nullptr};
#endif

    InputStream stream;
    ASSERT_EQ(inputOpen(path, &stream), 0);
    int64_t position = 0;
    const std::vector<Step>& steps = GetParam().steps;
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE(testing::Message() << "step " << i + 1);
        if (step.isMove) {
            EXPECT_EQ(inputMoveTo(&stream, step.amount), step.result);
        } else {
            std::vector<unsigned char> buffer(static_cast<size_t>(step.amount));
            size_t count = inputRead(&stream, buffer.data(), buffer.size());
            ASSERT_EQ(static_cast<int64_t>(count), step.position - position);
            for (size_t k = 0; k < count; ++k) {
                ASSERT_EQ(buffer[k], fileByte(position + static_cast<int64_t>(k)))
                    << "byte " << k << " of the read";
            }
        }
        ASSERT_EQ(stream.position, step.position);
        position = step.position;
    }
    EXPECT_FALSE(inputFailed(&stream));
    inputClose(&stream);
}

INSTANTIATE_TEST_SUITE_P(InputStream, StepBackTest, testing::ValuesIn(stepBackCases()),
                         [](const testing::TestParamInfo<StepBackCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
