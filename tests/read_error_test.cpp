// A read that fails while the chunks are walked (an I/O error, not the end of
// the input) is a read failure at the position it reached, never taken for
// the end of the file ("no 'data' chunk"); one that fails in the samples
// leaves an output whose header states the frames it holds. Linux only: the
// failing stream is made with fopencookie.
#include <gtest/gtest.h>

#ifdef __linux__

#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>

#include "convert/file_convert.h"
#include "support/fixture.h"
#include "support/run.h"
#include "wave/header_read.h"
#include "wave/input_stream.h"

namespace {

using fixture::chunk;
using fixture::riffWave;

// A stream that gives `bytes` up to `failAt`, then fails with EIO.
struct FailingSource {
    std::string bytes;
    size_t failAt;
    size_t position;
};

ssize_t failingRead(void* cookie, char* buffer, size_t size) {
    FailingSource* source = static_cast<FailingSource*>(cookie);
    if (source->position >= source->failAt) {
        errno = EIO;
        return -1;
    }
    size_t count = std::min(size, source->failAt - source->position);
    count = std::min(count, source->bytes.size() - source->position);
    std::memcpy(buffer, source->bytes.data() + source->position, count);
    source->position += count;
    return static_cast<ssize_t>(count);
}

struct ReadErrorCase {
    const char* where;
    size_t failAt;
};

TEST(ReadError, IsReportedWhereItHappens) {
    // RIFF header 0-11, "fmt " header 12-19, its record 20-35, a 100-byte
    // "LIST" chunk 36-143 (header 36-43), "data" header 144-151.
    const std::string input =
        riffWave(chunk("fmt ", fixture::pcmFormat(44100, 16)) +
                 chunk("LIST", std::string(100, 'x')) + chunk("data", fixture::samples16({1, 2})));
    const ReadErrorCase cases[] = {
        {"in the RIFF header", 5},
        {"in a chunk header", 12 + 3},
        {"inside the format record", 20 + 10},
        {"in the header after the format", 36 + 4},
        {"while skipping a chunk", 44 + 50},
        {"in the data chunk's header", 144 + 7},
    };
    for (const ReadErrorCase& c : cases) {
        SCOPED_TRACE(c.where);
        FailingSource source{input, c.failAt, 0};
        cookie_io_functions_t functions{failingRead, nullptr, nullptr, nullptr};
        InputStream stream{};
        stream.file = fopencookie(&source, "rb", functions);
        ASSERT_NE(stream.file, nullptr);
        std::setvbuf(stream.file, nullptr, _IONBF, 0);

        HeaderReader reader = headerReaderStart(&stream);
        HeaderStep step;
        do {
            step = wavHeaderRead(&reader);
        } while (step.kind == HeaderStepKind::kChunk || step.kind == HeaderStepKind::kFormat);
        std::fclose(stream.file);

        ASSERT_EQ(step.kind, HeaderStepKind::kFailure);
        EXPECT_EQ(step.failure.kind, HeaderFailureKind::kReadFailed);
        EXPECT_EQ(step.failure.position, static_cast<int64_t>(c.failAt));
    }
}

// A read error in the samples fails the conversion as before, and leaves the
// output's name as it was: no file where there was none, the older file
// where there was one, and nothing beside it.
TEST(ReadError, InTheSamplesLeavesThePathAsItWas) {
    const std::string samples = fixture::noiseSamples(3000, 3);
    for (bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "over an older output" : "a new output");
        // Fails inside frame 1001.
        FailingSource source{fixture::canonical16(samples, 8000), 44 + 4000 + 2, 0};
        cookie_io_functions_t functions{failingRead, nullptr, nullptr, nullptr};
        InputStream stream{};
        stream.file = fopencookie(&source, "rb", functions);
        ASSERT_NE(stream.file, nullptr);
        std::setvbuf(stream.file, nullptr, _IONBF, 0);
        std::filesystem::path dir = fixture::scratchDir();
        std::string output = (dir / "out.wav").string();
        if (existed) {
            fixture::writeFile(output, "an older output");
        }
        // The conversion catches the stop signals for this process: put back
        // as they were afterwards.
        struct sigaction kept[std::size(run::kDefaultSignals)];
        for (size_t i = 0; i < std::size(run::kDefaultSignals); ++i) {
            sigaction(run::kDefaultSignals[i], nullptr, &kept[i]);
        }

        HeaderReader reader = headerReaderStart(&stream);
        HeaderStep step;
        do {
            step = wavHeaderRead(&reader);
        } while (step.kind == HeaderStepKind::kChunk || step.kind == HeaderStepKind::kFormat);
        ASSERT_EQ(step.kind, HeaderStepKind::kEnd);
        ConvertFailure failure =
            wavFileConvert(&stream, FilePath{output.c_str(), nullptr}, step.description);
        std::fclose(stream.file);
        for (size_t i = 0; i < std::size(run::kDefaultSignals); ++i) {
            sigaction(run::kDefaultSignals[i], &kept[i], nullptr);
        }

        EXPECT_EQ(failure, ConvertFailure::kDataNotWritten);
        EXPECT_EQ(std::filesystem::exists(output), existed);
        if (existed) {
            EXPECT_EQ(fixture::readFile(output), "an older output");
        }
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                                std::filesystem::directory_iterator()),
                  existed ? 1 : 0);
    }
}

}  // namespace

#endif
