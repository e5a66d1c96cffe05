// End-to-end, on Linux: one file seen through two identities. A folder
// mounted a second time through bindfs (a FUSE file system) or the merged
// view of an overlay against its lower layer gives the same file another
// device, so device and inode cannot tell that the output is the input.
// An existing output whose size, modification and change times (to the
// nanosecond) and first 64 KiB equal the input's is taken for it: refused
// with the same-file message, both files left as they were. A copy made
// with `cp -a` keeps the size and the modification time but cannot keep the
// change time: it converts.
#include <gtest/gtest.h>

#if !defined(_WIN32) && !defined(KENROW_LAUNCHER)

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/fixture.h"
#include "support/run.h"
#include "support/texts.h"

namespace {

const std::string kSamples = fixture::noiseSamples(20000, 13);
const std::string kInput = fixture::canonical16(kSamples, 22050);
const std::string kOutput =
    fixture::outputHeader(22050, 40000) + fixture::narrowed(kSamples, 20000);

enum class Mount { kBindfs, kOverlay };

// A second view of `dir`/music at `dir`/view, or why there can be none.
std::string mountView(Mount mount, const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir / "view");
    std::string command;
    if (mount == Mount::kBindfs) {
        command = "bindfs music view";
    } else {
        std::filesystem::create_directories(dir / "upper");
        std::filesystem::create_directories(dir / "work");
        command = "mount -t overlay overlay -o lowerdir=music,upperdir=upper,workdir=work view";
    }
    std::string full = "cd '" + dir.string() + "' && " + command + " >mount.err 2>&1";
    if (std::system(full.c_str()) != 0) {
        return "cannot mount here (" + command + ": " + fixture::readFile(dir / "mount.err") +
               "); needs root and FUSE or overlayfs";
    }
    return "";
}

void unmountView(Mount mount, const std::filesystem::path& dir) {
    std::string command = mount == Mount::kBindfs ? "fusermount -u '" : "umount '";
    int status = std::system((command + (dir / "view").string() + "' 2>/dev/null").c_str());
    EXPECT_EQ(status, 0) << "left mounted: " << (dir / "view");
}

struct IdentityCase {
    const char* name;
    Mount mount;
    const char* input;   // the names as the command gets them, from the folder
    const char* output;  // (input "-" reads music/song.wav or view/song.wav)
    const char* standardInput;
    // An overlay copies a lower file up before it is opened for writing: the
    // output is then a file of its own in the upper layer, and the lower one,
    // the input, is never written.
    bool copiedUp = false;
};

void PrintTo(const IdentityCase& c, std::ostream* os) {
    *os << c.name;
}

class TwoIdentitiesTest : public testing::TestWithParam<IdentityCase> {};

TEST_P(TwoIdentitiesTest, InputIsNotOverwritten) {
    const IdentityCase& c = GetParam();
    std::filesystem::path dir = fixture::scratchDir();
    std::filesystem::create_directories(dir / "music");
    fixture::writeFile(dir / "music" / "song.wav", kInput);
    std::string why = mountView(c.mount, dir);
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }

    std::string script = std::string("\"$@\" ") + c.input + " " + c.output;
    if (c.standardInput != nullptr) {
        script += std::string(" <") + c.standardInput;
    }
    run::Result result = run::shell(script + " >/dev/null", dir);
    std::string left = fixture::readFile(dir / "music" / "song.wav");
    unmountView(c.mount, dir);

    EXPECT_EQ(left, kInput);
    if (c.copiedUp) {
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(fixture::readFile(dir / "upper" / "song.wav"), kOutput);
    } else {
        EXPECT_EQ(result.err, run::text(texts::sameFile()));
        EXPECT_EQ(result.status, run::kFailureStatus);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Views, TwoIdentitiesTest,
    testing::Values(IdentityCase{"BindfsViewAsInput", Mount::kBindfs, "view/song.wav",
                                 "music/song.wav", nullptr},
                    IdentityCase{"BindfsViewAsOutput", Mount::kBindfs, "music/song.wav",
                                 "view/song.wav", nullptr},
                    IdentityCase{"BindfsViewOnStandardInput", Mount::kBindfs, "-", "music/song.wav",
                                 "view/song.wav"},
                    IdentityCase{"BindfsViewAsOutputOfStandardInput", Mount::kBindfs, "-",
                                 "view/song.wav", "music/song.wav"},
                    IdentityCase{"OverlayViewAsInput", Mount::kOverlay, "view/song.wav",
                                 "music/song.wav", nullptr},
                    IdentityCase{"OverlayViewAsOutput", Mount::kOverlay, "music/song.wav",
                                 "view/song.wav", nullptr, true},
                    IdentityCase{"OverlayViewOnStandardInput", Mount::kOverlay, "-",
                                 "music/song.wav", "view/song.wav"},
                    IdentityCase{"OverlayViewAsOutputOfStandardInput", Mount::kOverlay, "-",
                                 "view/song.wav", "music/song.wav", true}),
    [](const testing::TestParamInfo<IdentityCase>& info) { return info.param.name; });

// A copy keeps the size, the modification time and every byte, but gets a
// change time of its own: it is another file, and converts.
TEST(TwoIdentities, CopyKeepingTimesConverts) {
    std::filesystem::path dir = fixture::scratchDir();
    fixture::writeFile(dir / "in.wav", kInput);
    run::Result result = run::shell("cp -a in.wav copy.wav && \"$@\" in.wav copy.wav", dir);

    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(fixture::readFile(dir / "copy.wav"), kOutput);
    EXPECT_EQ(fixture::readFile(dir / "in.wav"), kInput);
}

// A FUSE file system makes no files without a name and refuses renameat2's
// flags: the new file takes a hidden name there, and the name is taken with
// a hard link (a new output) or a rename checked just before (an older one).
TEST(TwoIdentities, BindfsFolderTakesTheOutput) {
    for (bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "over an older output" : "a new output");
        std::filesystem::path dir = fixture::scratchDir();
        std::filesystem::create_directories(dir / "music");
        fixture::writeFile(dir / "in.wav", kInput);
        if (existed) {
            fixture::writeFile(dir / "music" / "out.wav", "an older output");
        }
        std::string why = mountView(Mount::kBindfs, dir);
        if (!why.empty()) {
            GTEST_SKIP() << why;
        }

        run::Result result = run::shell("\"$@\" in.wav view/out.wav >/dev/null", dir);
        int entries = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir / "view")) {
            EXPECT_EQ(entry.path().filename(), "out.wav");
            ++entries;
        }
        unmountView(Mount::kBindfs, dir);

        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(fixture::readFile(dir / "music" / "out.wav"), kOutput);
        EXPECT_EQ(entries, 1);
    }
}

}  // namespace

#endif
