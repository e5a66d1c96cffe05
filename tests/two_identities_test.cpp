// End-to-end, on Linux: whether the output is the input. On one device the
// inode number decides: two inodes are two files, whatever their sizes, times
// and bytes. A folder mounted a second time through bindfs (a FUSE file
// system) or the merged view of an overlay against its lower layer gives the
// same file another device, and their times may be a cache's or a mount
// option's: an existing output on another device whose size and first 64 KiB
// equal the input's is taken for it, refused with the same-file message, both
// files left as they were.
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
// `options` are bindfs's.
std::string mountView(Mount mount, const std::filesystem::path& dir,
                      const std::string& options = "") {
    std::filesystem::create_directories(dir / "view");
    std::string command;
    if (mount == Mount::kBindfs) {
        command = "bindfs " + options + " music view";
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

    // An overlay copies a lower file up when it is opened for writing: the
    // output is then a file of its own in the upper layer, yet a byte-for-byte
    // copy of the input on another device, and so refused all the same.
    EXPECT_EQ(left, kInput);
    EXPECT_EQ(result.err, run::text(texts::sameFile()));
    EXPECT_EQ(result.status, run::kFailureStatus);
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
                                 "view/song.wav", nullptr},
                    IdentityCase{"OverlayViewOnStandardInput", Mount::kOverlay, "-",
                                 "music/song.wav", "view/song.wav"},
                    IdentityCase{"OverlayViewAsOutputOfStandardInput", Mount::kOverlay, "-",
                                 "view/song.wav", "music/song.wav"}),
    [](const testing::TestParamInfo<IdentityCase>& info) { return info.param.name; });

// A cache that answers with old attributes, or a mount option that makes
// times up, cannot make the input look like another file: its size and bytes
// decide. Each row warms bindfs's caches through one name, changes the file
// through the other, and converts at once, in both directions.
struct WarmCacheCase {
    const char* name;
    const char* options;  // bindfs's
    const char* before;   // run in the folder after the file is copied in
    const char* input;
    const char* output;
};

void PrintTo(const WarmCacheCase& c, std::ostream* os) {
    *os << c.name;
}

class WarmCacheTest : public testing::TestWithParam<WarmCacheCase> {};

TEST_P(WarmCacheTest, InputIsRefusedAsTheOutput) {
    const WarmCacheCase& c = GetParam();
    std::filesystem::path dir = fixture::scratchDir();
    std::filesystem::create_directories(dir / "music");
    std::string why = mountView(Mount::kBindfs, dir, c.options);
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
    fixture::writeFile(dir / "in.wav", kInput);
    run::Result result = run::shell(std::string("cp in.wav music/c.wav && ") + c.before +
                                        " && \"$@\" " + c.input + " " + c.output + " >/dev/null",
                                    dir);
    std::string left = fixture::readFile(dir / "music" / "c.wav");
    unmountView(Mount::kBindfs, dir);

    EXPECT_EQ(left, kInput);
    EXPECT_EQ(result.err, run::text(texts::sameFile()));
    EXPECT_EQ(result.status, run::kFailureStatus);
}

INSTANTIATE_TEST_SUITE_P(
    Caches, WarmCacheTest,
    testing::Values(
        WarmCacheCase{"TouchedAfterAListing", "", "ls -l view >/dev/null && touch music/c.wav",
                      "music/c.wav", "view/c.wav"},
        WarmCacheCase{"ChangedModeAfterAStat", "",
                      "stat view/c.wav >/dev/null && chmod 600 music/c.wav", "music/c.wav",
                      "view/c.wav"},
        WarmCacheCase{"TouchedThroughTheView", "",
                      "ls -l music >/dev/null && stat view/c.wav >/dev/null && touch view/c.wav",
                      "view/c.wav", "music/c.wav"},
        WarmCacheCase{"ChangeTimeFromModificationTime", "--ctime-from-mtime",
                      "chmod 600 music/c.wav", "music/c.wav", "view/c.wav"},
        WarmCacheCase{"KernelCache", "-o kernel_cache",
                      "cat view/c.wav >/dev/null && touch music/c.wav", "music/c.wav",
                      "view/c.wav"}),
    [](const testing::TestParamInfo<WarmCacheCase>& info) { return info.param.name; });

// On one device two inodes are two files: a copy with the input's size, times
// and bytes converts, and so does any file whose size and times were set to
// the input's.
TEST(TwoIdentities, AnotherFileOnTheSameDeviceConverts) {
    struct Row {
        const char* name;
        const char* make;  // makes copy.wav from in.wav
    };
    const Row rows[] = {
        {"copy keeping times", "cp -a in.wav copy.wav"},
        {"same size and times, other bytes",
         "head -c 44 in.wav >copy.wav && head -c $(($(stat -c %s in.wav) - 44)) /dev/zero "
         ">>copy.wav "
         "&& touch -d @1000000000 in.wav copy.wav"},
        {"same size, times and bytes",
         "cp in.wav copy.wav && touch -d @1000000000 in.wav copy.wav"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::path dir = fixture::scratchDir();
        fixture::writeFile(dir / "in.wav", kInput);
        run::Result result = run::shell(std::string(row.make) + " && \"$@\" in.wav copy.wav", dir);

        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(fixture::readFile(dir / "copy.wav"), kOutput);
        EXPECT_EQ(fixture::readFile(dir / "in.wav"), kInput);
    }
}

// On a file system whose times count whole seconds (ext4 made with small
// inodes, FAT, many network shares) a copy made in the same second has the
// input's size, times and bytes, and is still another file.
TEST(TwoIdentities, OneSecondTimesCopyConverts) {
    std::filesystem::path dir = fixture::scratchDir();
    std::string why = fixture::loopMount(dir / "disk", "mkfs.ext4 -q -I 128");
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
    fixture::writeFile(dir / "disk" / "in.wav", kInput);
    run::Result result = run::shell(
        "cp in.wav a.wav && cp -p a.wav copy.wav && \"$@\" a.wav copy.wav", dir / "disk");
    std::string converted = fixture::readFile(dir / "disk" / "copy.wav");
    std::string input = fixture::readFile(dir / "disk" / "a.wav");
    fixture::loopUnmount(dir / "disk");

    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(converted, kOutput);
    EXPECT_EQ(input, kInput);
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
