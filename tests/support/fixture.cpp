/*
 * Builds WAVE files byte by byte for the tests: le16 and le32 give little-endian bytes, chunk and
 * riffWave add the RIFF framing, and the format helpers fill "fmt " records from a rate and sample
 * width. outputHeader and narrowed together give the exact bytes expected of an 8-bit stereo
 * conversion, and noiseSamples gives repeatable input for it. File access goes through the names
 * helpers, and scratchDir gives each running test its own emptied folder. Outside Windows, the
 * remaining helpers make shared folders and loop-mounted file systems by running shell commands.
 */
#include "support/fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "support/names.h"

namespace fixture {

std::string le16(uint16_t value) {
    // Low byte first: 0x1234 becomes the bytes 0x34, 0x12.
    return std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

std::string le32(uint32_t value) {
    // Low half first, so 0x12345678 is written as 78 56 34 12.
    return le16(static_cast<uint16_t>(value & 0xFFFF)) + le16(static_cast<uint16_t>(value >> 16));
}

std::string chunk(const std::string& id, const std::string& body) {
    // The body's own length is declared; chunkDeclaring lets a test declare any other size, such
    // as a placeholder, with the same body.
    return chunkDeclaring(id, static_cast<uint32_t>(body.size()), body);
}

std::string chunkDeclaring(const std::string& id, uint32_t declaredSize, const std::string& body) {
    return id + le32(declaredSize) + body;
}

std::string formatRecord(uint16_t formatTag, uint16_t channels, uint32_t sampleRate,
                         uint32_t byteRate, uint16_t blockAlign, uint16_t bitsPerSample) {
    return le16(formatTag) + le16(channels) + le32(sampleRate) + le32(byteRate) + le16(blockAlign) +
           le16(bitsPerSample);
}

std::string pcmFormat(uint32_t sampleRate, uint16_t bitsPerSample) {
    // The channel count is fixed at two: for 16 bits blockAlign is 2 * 2 = 4, so 22050 Hz gives a
    // byte rate of 88200.
    uint16_t blockAlign = static_cast<uint16_t>(2 * (bitsPerSample / 8));
    return formatRecord(1, 2, sampleRate, sampleRate * blockAlign, blockAlign, bitsPerSample);
}

const std::string kPcmGuid("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 16);
const std::string kFloatGuid("\x03\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71",
                             16);

std::string extensibleFormat(uint16_t channels, uint32_t sampleRate, uint16_t bitsPerSample,
                             uint16_t cbSize, const std::string& guid) {
    uint16_t blockAlign = static_cast<uint16_t>(channels * (bitsPerSample / 8));
    // cbSize is written as given and not derived from what follows, so a test can make it disagree
    // with the 22 bytes actually appended.
    return formatRecord(0xFFFE, channels, sampleRate, sampleRate * blockAlign, blockAlign,
                        bitsPerSample) +
           le16(cbSize) + le16(bitsPerSample) + le32(3) + guid;
}

std::string riffWave(const std::string& chunks) {
    // The size counts "WAVE" and the chunks, but not "RIFF" or the size field itself.
    return "RIFF" + le32(static_cast<uint32_t>(4 + chunks.size())) + "WAVE" + chunks;
}

std::string canonical16(const std::string& samples, uint32_t sampleRate) {
    return riffWave(chunk("fmt ", pcmFormat(sampleRate, 16)) + chunk("data", samples));
}

std::string samples16(std::initializer_list<int16_t> values) {
    std::string bytes;
    for (int16_t value : values) {
        bytes += le16(static_cast<uint16_t>(value));
    }
    return bytes;
}

std::string outputHeader(uint32_t sampleRate, uint32_t dataSize) {
    // 36 is 4 for "WAVE", 24 for the fmt chunk and 8 for the data chunk's header, so a dataSize of
    // 80000 declares 80036.
    return "RIFF" + le32(dataSize + 36) + "WAVE" + "fmt " + le32(16) + le16(1) + le16(2) +
           le32(sampleRate) + le32(2 * sampleRate) + le16(2) + le16(8) + "data" + le32(dataSize);
}

std::string narrowed(const std::string& samples, size_t frames) {
    std::string out;
    // Two samples per frame, so `samples` must hold at least frames * 4 bytes; bytes 00 80
    // (-32768) give 0, and FF 7F (32767) give 255.
    for (size_t i = 0; i < frames * 2; ++i) {
        int s = static_cast<int16_t>(
            static_cast<uint16_t>(static_cast<unsigned char>(samples[2 * i]) |
                                  (static_cast<unsigned char>(samples[2 * i + 1]) << 8)));
        out += static_cast<char>(((s >> 8) + 128) & 0xFF);
    }
    return out;
}

std::string noiseSamples(size_t frames, uint32_t seed) {
    std::string bytes(frames * 4, '\0');
    uint32_t state = seed;
    for (char& b : bytes) {
        state = state * 1664525u + 1013904223u;
        // Only the top byte of each state is kept; the same seed always gives the same bytes.
        b = static_cast<char>(state >> 24);
    }
    return bytes;
}

// One way to read and write files for every test: the narrow functions the
// command itself uses.
void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    names::writeFile(path.string(), bytes);
}

std::string readFile(const std::filesystem::path& path) {
    return names::readFile(path.string());
}

std::filesystem::path scratchDir() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
        // Parameterized names contain '/', as in "Streams/StreamInputTest"; replacing it keeps the
        // name one folder deep.
        if (c == '/') {
            c = '_';
        }
    }
    std::filesystem::path dir = std::filesystem::current_path() / "scratch" / name;
    // Leftovers from an earlier run are removed, so the folder starts empty.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

#ifndef _WIN32
std::filesystem::path sharedScratchDir() {
    // One folder per build tree, so that two builds' suites never meet.
    std::string build = std::filesystem::current_path().string();
    std::filesystem::path base =
        std::filesystem::temp_directory_path() /
        ("kenrow-tests-" + std::to_string(std::hash<std::string>{}(build)));
    std::filesystem::path dir = base / scratchDir().filename();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // The base folder needs these modes too, or other users cannot reach `dir`.
    std::filesystem::permissions(base, std::filesystem::perms(0755));
    std::filesystem::permissions(dir, std::filesystem::perms(0755));
    return dir;
}

std::string loopMount(const std::filesystem::path& dir, const std::string& mkfs) {
    std::filesystem::path image = dir.string() + ".img";
    std::filesystem::path log = dir.string() + ".log";
    std::filesystem::create_directories(dir);
    // Only the mount's output goes to the log; the redirection applies to the last command of the
    // chain.
    std::string command = "truncate -s 16M '" + image.string() + "' && " + mkfs + " '" +
                          image.string() + "' && mount -o loop '" + image.string() + "' '" +
                          dir.string() + "' >'" + log.string() + "' 2>&1";
    // A nonzero status from any of the three steps returns a message; an empty string means the
    // mount is in place.
    if (std::system(command.c_str()) != 0) {
        return "cannot make and mount a file system here (" + mkfs +
               ", mount -o loop: " + readFile(log) + "); needs root and loop devices";
    }
    return "";
}

void loopUnmount(const std::filesystem::path& dir) {
    std::string command = "umount '" + dir.string() + "'";
    // A failed unmount is recorded as a test failure without stopping the test.
    EXPECT_EQ(std::system(command.c_str()), 0) << "left mounted: " << dir;
}
#endif

}  // namespace fixture
