// End-to-end, on Linux: what the output's name leads to at the moment it is
// opened, and devices as outputs. A name can lead elsewhere between the
// command's look at it and its open (another program puts a link in its
// place); a preloaded library (support/swap_at_open.cpp) makes that happen
// at the open itself, so no case depends on timing. What was opened is
// judged as the name was, and nothing is emptied or written until it passes.
#include <gtest/gtest.h>

#if !defined(_WIN32) && defined(KENROW_SWAP_LIBRARY)

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/fixture.h"
#include "support/run.h"
#include "support/texts.h"

namespace {

const std::string kSamples = fixture::noiseSamples(1000, 5);
const std::string kInput = fixture::canonical16(kSamples, 22050);
const std::string kOutput = fixture::outputHeader(22050, 2000) + fixture::narrowed(kSamples, 1000);
const std::string kOldOutput = "an older output";
const std::string kOtherFile = "another file that must stay as it is";

// The start of a shell command line that runs the command with `path`
// replaced, at the moment the command opens it (or, `atPlacing`, puts its
// new file in place there), by a link to `target`.
// Under an emulator the library must be the target's and reach the emulated
// program, not the emulator.
std::string swapping(const std::string& path, const std::string& target, bool atPlacing = false) {
    std::string swap = "KENROW_SWAP_PATH='" + path + "' KENROW_SWAP_TARGET='" + target + "' " +
                       (atPlacing ? "KENROW_SWAP_AT=place " : "");
#ifdef KENROW_LAUNCHER
    return swap + "QEMU_SET_ENV='LD_PRELOAD=" KENROW_SWAP_LIBRARY "' \"$@\"";
#else
    // A sanitizer's runtime wants to come first; a library preloaded for a
    // test may come before it.
    return swap + "LD_PRELOAD='" KENROW_SWAP_LIBRARY
                  "' ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 \"$@\"";
#endif
}

// A pseudo-terminal whose other end the test reads.
struct PseudoTerminal {
    PseudoTerminal() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master >= 0 && (grantpt(master) != 0 || unlockpt(master) != 0)) {
            close(master);
            master = -1;
        }
        if (master >= 0) {
            name = ptsname(master);
            fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        }
    }
    ~PseudoTerminal() {
        if (master >= 0) {
            close(master);
        }
    }
    int master = -1;
    std::string name;
};

// What arrived at a reader's end by now, without waiting.
std::string received(int reader) {
    std::string bytes;
    char buffer[256];
    ssize_t count = 0;
    while ((count = read(reader, buffer, sizeof buffer)) > 0) {
        bytes.append(buffer, static_cast<size_t>(count));
    }
    return bytes;
}

enum class Target {
    kInput,              // the input, which standard input reads
    kTerminal,           // a pseudo-terminal
    kFifoWithReader,     // a FIFO whose reader waits
    kFifoWithoutReader,  // a FIFO nobody reads
    kMissingFile,        // a name where no file is (a dangling link)
    kOtherFile,          // another regular file
    kInputViewed,        // the input through a second mount of its folder (bindfs)
};

struct SwapCase {
    const char* name;
    bool outputExisted;  // whether the look found a file (out.wav) or none
    Target target;
    std::string err;
    bool atPlacing = false;  // swapped when the whole new file takes the name, not at the open
};

void PrintTo(const SwapCase& c, std::ostream* os) {
    *os << c.name;
}

class SwappedOutputTest : public testing::TestWithParam<SwapCase> {};

// The link is refused, whatever it leads to, and what it leads to is left as
// it was. Where the look found a file, the opened file is judged by the
// output rules, whose message says what it turned out to be; anything else
// is not the file that was looked at. Where the look found none, the output
// takes the name only if it is still free, so a link there is refused,
// never followed. A link put there by the time the whole output takes the
// name is given the name back: the file that comes out of the exchange must
// be the one the run began with.
TEST_P(SwappedOutputTest, OpenedFileIsRefused) {
    const SwapCase& c = GetParam();
    std::filesystem::path dir = fixture::scratchDir();
    fixture::writeFile(dir / "victim.wav", kInput);
    fixture::writeFile(dir / "other.wav", kOtherFile);
    if (c.outputExisted) {
        fixture::writeFile(dir / "out.wav", kOldOutput);
    }
    PseudoTerminal terminal;
    int reader = -1;
    std::string target;
    switch (c.target) {
        case Target::kInput:
            target = "victim.wav";
            break;
        case Target::kTerminal:
            ASSERT_GE(terminal.master, 0) << "no pseudo-terminal";
            target = terminal.name;
            break;
        case Target::kFifoWithReader:
        case Target::kFifoWithoutReader:
            ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
            if (c.target == Target::kFifoWithReader) {
                reader = open((dir / "pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                ASSERT_GE(reader, 0);
            }
            target = "pipe";
            break;
        case Target::kMissingFile:
            target = "elsewhere.wav";
            break;
        case Target::kOtherFile:
            target = "other.wav";
            break;
        case Target::kInputViewed: {
            // Another device, so that only the bytes can tell it is the input.
            std::filesystem::path view = dir.string() + ".view";
            std::filesystem::create_directories(view);
            std::string mount = "bindfs '" + dir.string() + "' '" + view.string() + "' 2>/dev/null";
            if (std::system(mount.c_str()) != 0) {
                GTEST_SKIP() << "cannot mount a second view here (bindfs: needs root and FUSE)";
            }
            target = (view / "victim.wav").string();
            break;
        }
    }

    run::Result result =
        run::shell(swapping("out.wav", target, c.atPlacing) + " - out.wav <victim.wav", dir);
    if (c.target == Target::kInputViewed) {
        std::string unmount = "fusermount -u '" + dir.string() + ".view'";
        EXPECT_EQ(std::system(unmount.c_str()), 0);
    }

    EXPECT_EQ(result.out, run::text(texts::canonicalReport("-", 22050, 16, 4000)));
    EXPECT_EQ(result.err, run::text(c.err));
    EXPECT_EQ(result.status, run::kFailureStatus);
    // The name was swapped: the case tests what it meant to.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "out.wav"));
    EXPECT_EQ(fixture::readFile(dir / "victim.wav"), kInput);
    EXPECT_EQ(fixture::readFile(dir / "other.wav"), kOtherFile);
    EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere.wav"));
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        EXPECT_NE(entry.path().filename().string().rfind(".kenrow-", 0), 0u)
            << "left behind: " << entry.path();
    }
    if (terminal.master >= 0) {
        EXPECT_EQ(received(terminal.master), "") << "the terminal received bytes";
    }
    if (reader >= 0) {
        EXPECT_EQ(received(reader), "") << "the FIFO's reader received bytes";
        close(reader);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Swaps, SwappedOutputTest,
    testing::Values(SwapCase{"InputWhereAFileWas", true, Target::kInput, texts::sameFile()},
                    SwapCase{"InputWhereNoFileWas", false, Target::kInput,
                             texts::cannotOpenOutput("out.wav"), true},
                    SwapCase{"TerminalWhereAFileWas", true, Target::kTerminal,
                             texts::cannotOpenOutput("out.wav")},
                    SwapCase{"FifoWithAReaderWhereAFileWas", true, Target::kFifoWithReader,
                             texts::cannotWriteHeader("out.wav")},
                    // Opened without waiting: a FIFO nobody reads fails to open.
                    SwapCase{"FifoWithoutAReaderWhereAFileWas", true, Target::kFifoWithoutReader,
                             texts::cannotOpenOutput("out.wav")},
                    SwapCase{"DanglingLinkWhereNoFileWas", false, Target::kMissingFile,
                             texts::cannotOpenOutput("out.wav"), true},
                    SwapCase{"DanglingLinkWhereAFileWas", true, Target::kMissingFile,
                             texts::cannotOpenOutput("out.wav")},
                    SwapCase{"AnotherFileWhereAFileWas", true, Target::kOtherFile,
                             texts::cannotOpenOutput("out.wav")},
                    SwapCase{"AnotherFileWhereNoFileWas", false, Target::kOtherFile,
                             texts::cannotOpenOutput("out.wav"), true},
                    SwapCase{"InputWhereAFileWasAtThePlacing", true, Target::kInput,
                             texts::sameFile(), true},
                    SwapCase{"InputViewedWhereAFileWasAtThePlacing", true, Target::kInputViewed,
                             texts::sameFile(), true},
                    SwapCase{"AnotherFileWhereAFileWasAtThePlacing", true, Target::kOtherFile,
                             texts::cannotOpenOutput("out.wav"), true},
                    SwapCase{"DanglingLinkWhereAFileWasAtThePlacing", true, Target::kMissingFile,
                             texts::cannotOpenOutput("out.wav"), true}),
    [](const testing::TestParamInfo<SwapCase>& info) { return info.param.name; });

// The library changes nothing where the name is not swapped: the same
// command line converts.
TEST(SwappedOutput, UnswappedNameConverts) {
    std::filesystem::path dir = fixture::scratchDir();
    fixture::writeFile(dir / "victim.wav", kInput);
    fixture::writeFile(dir / "out.wav", kOldOutput);

    run::Result result =
        run::shell(swapping("never-opened.wav", "victim.wav") + " - out.wav <victim.wav", dir);

    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(fixture::readFile(dir / "out.wav"), kOutput);
}

// The output of a shell command, or what it said when it failed.
std::string commandOutput(const std::string& command, int* status) {
    std::string output;
    std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        *status = -1;
        return "cannot start " + command;
    }
    char buffer[256];
    size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, count);
    }
    *status = pclose(pipe);
    while (!output.empty() && output.back() == '\n') {
        output.pop_back();
    }
    return output;
}

// A disk itself is no file to overwrite: a block device as the output gets
// nothing, refused before it is opened for writing. As the input it is read
// like a file, as before.
TEST(OutputDevice, BlockDeviceGetsNothing) {
    std::filesystem::path dir = fixture::scratchDir();
    std::string disk = kInput + std::string(512 - kInput.size() % 512, '\0');
    fixture::writeFile(dir / "disk.img", disk);
    int status = 0;
    std::string device =
        commandOutput("losetup --find --show " + (dir / "disk.img").string(), &status);
    if (status != 0 || device.rfind("/dev/", 0) != 0) {
        GTEST_SKIP() << "cannot make a loop device here (needs root and loop devices): " << device;
    }
    fixture::writeFile(dir / "in.wav", kInput);

    run::Result asOutput = run::kenrow({"in.wav", device}, dir);
    run::Result asInput = run::kenrow({device, "out.wav"}, dir);
    commandOutput("losetup --detach " + device, &status);

    EXPECT_EQ(asOutput.err, run::text(texts::cannotOpenOutput(device)));
    EXPECT_EQ(asOutput.status, run::kFailureStatus);
    EXPECT_EQ(fixture::readFile(dir / "disk.img"), disk);
    EXPECT_EQ(asInput.err, "");
    EXPECT_EQ(asInput.status, 0);
    EXPECT_EQ(fixture::readFile(dir / "out.wav"), kOutput);
}

}  // namespace

#endif
