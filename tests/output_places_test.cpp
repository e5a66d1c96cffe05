// End-to-end, on Linux: where the output is written and what the new file
// carries. An older output is replaced by a new file made beside it, unless
// the folder or the file forbids that: then it is written in place, as it
// always was. Nothing is ever left beside it without a word.
#include <gtest/gtest.h>

#if !defined(_WIN32) && !defined(KENROW_LAUNCHER)

#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/fixture.h"
#include "support/run.h"
#include "support/texts.h"

namespace {

const std::string kSamples = fixture::noiseSamples(20000, 21);
const std::string kInput = fixture::canonical16(kSamples, 22050);
const std::string kOutput =
    fixture::outputHeader(22050, 40000) + fixture::narrowed(kSamples, 20000);
const std::string kOld(20000, 'o');  // an older output, larger than a small size limit

ino_t inodeOf(const std::filesystem::path& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Every name in `dir` but those given.
std::string leftBeside(const std::filesystem::path& dir, std::initializer_list<const char*> kept) {
    std::string left;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        bool expected = false;
        for (const char* k : kept) {
            expected = expected || name == k;
        }
        if (!expected) {
            left += name + " ";
        }
    }
    return left;
}

bool straceWorks() {
    return std::system("strace -f -qq -o /dev/null true >/dev/null 2>&1") == 0;
}

// An append-only or immutable folder lets no name go: a file made beside
// could neither take the output's name nor be removed. Where the attribute
// can be read the output is written in place from the start, as in a folder
// the user cannot write: an older output keeps its inode, a new one is made
// at its name, and nothing is left.
TEST(OutputFolder, AppendOnlyFolderIsWrittenInPlace) {
    for (bool existed : {true, false}) {
        SCOPED_TRACE(existed ? "over an older output" : "a new output");
        std::filesystem::path dir = fixture::scratchDir();
        std::filesystem::create_directories(dir / "kept");
        fixture::writeFile(dir / "in.wav", kInput);
        if (existed) {
            fixture::writeFile(dir / "kept" / "out.wav", kOld);
        }
        ino_t before = inodeOf(dir / "kept" / "out.wav");
        if (std::system(("chattr +a '" + (dir / "kept").string() + "' 2>/dev/null").c_str()) != 0) {
            GTEST_SKIP() << "cannot make a folder append-only here (chattr +a: needs root and a "
                            "file system that keeps the attribute)";
        }

        run::Result result = run::shell("\"$@\" in.wav kept/out.wav >/dev/null", dir);
        std::string left = leftBeside(dir / "kept", {"out.wav"});
        EXPECT_EQ(std::system(("chattr -a '" + (dir / "kept").string() + "'").c_str()), 0);

        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(fixture::readFile(dir / "kept" / "out.wav"), kOutput);
        if (existed) {
            EXPECT_EQ(inodeOf(dir / "kept" / "out.wav"), before);
        }
        EXPECT_EQ(left, "");
    }
}

// Seen through bindfs, an append-only folder's attribute cannot be read: the
// output is written beside under a hidden name, and the system refuses the
// final rename. The run says what failed (the output, not the data), the
// older output is kept, and the hidden file, which cannot be removed there,
// is named.
TEST(OutputFolder, AppendOnlyFolderThroughBindfsSaysWhatIsLeft) {
    std::filesystem::path dir = fixture::scratchDir();
    std::filesystem::create_directories(dir / "kept");
    std::filesystem::create_directories(dir / "view");
    fixture::writeFile(dir / "in.wav", kInput);
    fixture::writeFile(dir / "kept" / "out.wav", kOld);
    run::Result made = run::shell("chattr +a kept 2>&1 && bindfs kept view 2>&1", dir);
    if (made.status != 0) {
        run::shell("chattr -a kept", dir);
        GTEST_SKIP() << "cannot make an append-only folder seen through bindfs here (needs root, "
                        "FUSE and a file system that keeps the attribute): "
                     << made.out;
    }

    run::Result result = run::shell("\"$@\" in.wav view/out.wav >/dev/null", dir);
    std::string left = leftBeside(dir / "kept", {"out.wav"});
    EXPECT_EQ(run::shell("fusermount -u view && chattr -a kept", dir).status, 0);

    EXPECT_EQ(fixture::readFile(dir / "kept" / "out.wav"), kOld);
    EXPECT_EQ(result.status, 255);
    ASSERT_EQ(left.rfind(".kenrow-", 0), 0u) << left;
    left.pop_back();
    EXPECT_EQ(result.err, run::text(texts::cannotOpenOutput("view/out.wav") +
                                    texts::leftoverNotRemoved("view/" + left)));
}

// The same folder as a user who may write it but not read it (mode 0300):
// its attribute is still read, through the descriptor that only places it,
// and the output is written in place.
TEST(OutputFolder, AppendOnlyFolderTheUserCannotReadIsWrittenInPlace) {
    struct passwd* nobody = getpwnam("nobody");
    if (geteuid() != 0 || nobody == nullptr) {
        GTEST_SKIP() << "needs root, to run the command as the user nobody";
    }
    std::filesystem::path dir = fixture::sharedScratchDir();
    std::filesystem::path command = dir / "kenrow";
    std::filesystem::copy_file(KENROW_EXE, command);
    std::filesystem::permissions(command, std::filesystem::perms(0755));
    fixture::writeFile(dir / "in.wav", kInput);
    std::filesystem::permissions(dir / "in.wav", std::filesystem::perms(0644));
    std::filesystem::create_directories(dir / "kept");
    fixture::writeFile(dir / "kept" / "out.wav", kOld);
    ino_t before = inodeOf(dir / "kept" / "out.wav");
    ASSERT_EQ(chown((dir / "kept").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(chown((dir / "kept" / "out.wav").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(chmod((dir / "kept").c_str(), 0300), 0);
    if (run::shell("chattr +a kept 2>/dev/null", dir).status != 0) {
        GTEST_SKIP() << "cannot make a folder append-only here (chattr +a)";
    }

    run::Result result = run::shell(
        "setpriv --reuid=nobody --regid=nogroup --clear-groups ./kenrow in.wav kept/out.wav "
        ">/dev/null",
        dir);
    EXPECT_EQ(run::shell("chattr -a kept && chmod 755 kept", dir).status, 0);

    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(fixture::readFile(dir / "kept" / "out.wav"), kOutput);
    EXPECT_EQ(inodeOf(dir / "kept" / "out.wav"), before);
    EXPECT_EQ(leftBeside(dir / "kept", {"out.wav"}), "");
}

// The new file takes the older output's extended attributes and its access
// ACL before the first sample, so that nobody gains access through it: a
// group the ACL kept out stays out. Where one cannot be carried (the system
// refuses it: EPERM injected on fsetxattr), the output is written in place,
// keeping them all; where the copy fails for a passing reason (no space),
// the run is refused before anything changes, the older output as it was.
TEST(OutputFolder, AttributesAndAclCarriedOrWrittenInPlace) {
    struct Row {
        const char* name;
        const char* injected;  // fsetxattr's error, or null
        bool inPlace;
    };
    const Row rows[] = {
        {"carried", nullptr, false},
        {"an attribute the system refuses", "EPERM", true},
        {"no space for an attribute", "ENOSPC", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.injected != nullptr && !straceWorks()) {
            GTEST_SKIP() << "strace is missing or may not trace here";
        }
        std::filesystem::path dir = fixture::scratchDir();
        fixture::writeFile(dir / "in.wav", kInput);
        fixture::writeFile(dir / "out.wav", kOld);
        run::Result made = run::shell(
            "chmod 640 out.wav && setfattr -n user.note -v kept out.wav && "
            "setfacl -m u:nobody:rw,g::---,m::rw out.wav",
            dir);
        if (made.status != 0) {
            GTEST_SKIP() << "cannot set an ACL and a user attribute here (setfacl, setfattr: "
                            "packages acl and attr, and a file system that keeps them): "
                         << made.err;
        }
        std::string aclBefore = run::shell("getfacl -cp out.wav", dir).out;
        ino_t before = inodeOf(dir / "out.wav");
        struct stat old;
        ASSERT_EQ(stat((dir / "out.wav").c_str(), &old), 0);

        std::string command = "\"$@\" in.wav out.wav >/dev/null";
        if (row.injected != nullptr) {
            command = std::string(
                          "ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\" strace -f -qq "
                          "-o /dev/null -e trace=fsetxattr -e inject=fsetxattr:error=") +
                      row.injected + " " + command;
        }
        run::Result result = run::shell(command, dir);

        bool refused = row.injected != nullptr && !row.inPlace;
        if (refused) {
            EXPECT_EQ(result.err, run::text(texts::cannotOpenOutput("out.wav")));
            EXPECT_EQ(result.status, 255);
            EXPECT_EQ(fixture::readFile(dir / "out.wav"), kOld);
        } else {
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(fixture::readFile(dir / "out.wav"), kOutput);
            EXPECT_EQ(inodeOf(dir / "out.wav") == before, row.inPlace);
        }
        EXPECT_EQ(run::shell("getfacl -cp out.wav", dir).out, aclBefore);
        EXPECT_EQ(run::shell("getfattr --only-values -n user.note out.wav", dir).out, "kept");
        struct stat after;
        ASSERT_EQ(stat((dir / "out.wav").c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, old.st_mode & 07777);
        EXPECT_EQ(leftBeside(dir, {"in.wav", "out.wav"}), "");
    }
}

// With few descriptors the output is read through its own descriptor to
// tell it from the input: a different file of the input's size on another
// device converts at every limit from five.
TEST(OutputFolder, FewDescriptorsTellAnotherDevicesFileFromTheInput) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's runtime takes descriptors of its own; the plain build runs "
                    "this";
#endif
    std::filesystem::path dir = fixture::scratchDir();
    std::string why = fixture::loopMount(dir / "other", "mkfs.ext4 -q");
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
    fixture::writeFile(dir / "in.wav", kInput);
    std::string different = kInput;
    different[100] ^= 1;  // within the first 64 KiB, which are compared
    for (int limit = 5; limit <= 7; ++limit) {
        SCOPED_TRACE("ulimit -n " + std::to_string(limit));
        fixture::writeFile(dir / "other" / "out.wav", different);
        run::Result result = run::shell(
            "exec >/dev/null; for fd in $(seq 3 63); do eval \"exec $fd>&-\"; done; ulimit -n " +
                std::to_string(limit) + "; \"$@\" in.wav other/out.wav",
            dir);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(fixture::readFile(dir / "other" / "out.wav"), kOutput);
    }
    fixture::loopUnmount(dir / "other");
}

// A working folder deeper than PATH_MAX, reached by relative names: the
// folder is reached step by step, never as one whole path, and the output
// is still written beside (a new inode), so that nothing can leave it a
// header alone.
TEST(OutputFolder, FolderDeeperThanPathMaxIsWrittenBeside) {
    std::filesystem::path dir = fixture::scratchDir();
    fixture::writeFile(dir / "in.wav", kInput);
    fixture::writeFile(dir / "expected.wav", kOutput);
    // 25 folders of 200 letters: over 5000 bytes below the scratch folder.
    const std::string step(200, 'd');
    run::Result result = run::shell(
        "top=$PWD; for i in $(seq 25); do mkdir " + step + " && cd " + step +
            " || exit 99; done; "
            "cat \"$top/in.wav\" >in.wav; printf older >out.wav; before=$(stat -c %i out.wav); "
            "\"$@\" in.wav out.wav >/dev/null; status=$?; "
            "test \"$(stat -c %i out.wav)\" != \"$before\" || echo 'written in place' >&2; "
            "cmp -s out.wav \"$top/expected.wav\" || echo 'other bytes' >&2; "
            "ls -A | grep -v -x -e in.wav -e out.wav >&2; "
            "cd \"$top\" && rm -rf " +
            step + "; exit $status",
        dir);

    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
}

// The older output's hidden name could not be removed after a success (an
// I/O error on every unlink, injected): the run still succeeded, and says
// which file it left, by the name a person finds it under.
TEST(OutputFolder, HiddenNameLeftIsNamed) {
    if (!straceWorks()) {
        GTEST_SKIP() << "strace is missing or may not trace here";
    }
    std::filesystem::path dir = fixture::scratchDir();
    std::filesystem::create_directories(dir / "sub");
    fixture::writeFile(dir / "in.wav", kInput);
    fixture::writeFile(dir / "sub" / "out.wav", kOld);

    run::Result result = run::shell(
        "ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\" strace -f -qq -o /dev/null "
        "-e trace=unlinkat -e inject=unlinkat:error=EIO \"$@\" in.wav sub/out.wav >/dev/null",
        dir);

    std::string left = leftBeside(dir / "sub", {"out.wav"});
    ASSERT_EQ(left.rfind(".kenrow-", 0), 0u) << left;
    left.pop_back();  // the separator
    EXPECT_EQ(result.err, run::text(texts::leftoverNotRemoved("sub/" + left)));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(fixture::readFile(dir / "sub" / "out.wav"), kOutput);
    EXPECT_EQ(fixture::readFile(dir / "sub" / left), kOld);
}

// A last name longer than the file system takes is refused at the open,
// before a sample is converted.
TEST(OutputFolder, OverLongNameIsRefusedAtTheOpen) {
    std::filesystem::path dir = fixture::scratchDir();
    fixture::writeFile(dir / "in.wav", kInput);
    const std::string name = std::string(300, 'n') + ".wav";

    run::Result result = run::kenrow({"in.wav", name}, dir);

    EXPECT_EQ(result.err, run::text(texts::cannotOpenOutput(name)));
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(leftBeside(dir, {"in.wav"}), "");
}

// A symbolic link given as the output has the file it leads to replaced by a
// new one (a new inode), wherever the link points, and stays a link. Under a
// file size limit the run fails and the file it leads to stays whole: it was
// never written.
TEST(OutputFolder, LinkTargetIsReplacedBeside) {
    struct Row {
        const char* name;
        const char* target;  // the link's text, from the folder; {dir} is the folder
        const char* real;    // where the file is, from the folder
        bool sizeLimit;
    };
    const Row rows[] = {
        {"absolute", "{dir}/elsewhere/real.wav", "elsewhere/real.wav", false},
        {"dot slash", "./real.wav", "real.wav", false},
        {"relative, up and down", "../dir/elsewhere/real.wav", "elsewhere/real.wav", false},
        {"through another link", "hop.wav", "elsewhere/real.wav", false},
        {"absolute, a size limit", "{dir}/elsewhere/real.wav", "elsewhere/real.wav", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::path top = fixture::scratchDir();
        std::filesystem::path dir = top / "dir";
        std::filesystem::create_directories(dir / "elsewhere");
        fixture::writeFile(dir / "in.wav", kInput);
        fixture::writeFile(dir / row.real, kOld);
        std::filesystem::create_symlink("elsewhere/real.wav", dir / "hop.wav");
        std::string target = row.target;
        if (target.rfind("{dir}", 0) == 0) {
            target = dir.string() + target.substr(5);
        }
        std::filesystem::create_symlink(target, dir / "link.wav");
        ino_t before = inodeOf(dir / row.real);

        run::Result result = run::shell(
            std::string(row.sizeLimit ? "ulimit -f 8; " : "") + "\"$@\" in.wav link.wav >/dev/null",
            dir);

        EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.wav"));
        if (row.sizeLimit) {
            EXPECT_EQ(result.err, run::text(texts::dataWriteFailed()));
            EXPECT_EQ(result.status, 255);
            EXPECT_EQ(fixture::readFile(dir / row.real), kOld);
        } else {
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(fixture::readFile(dir / row.real), kOutput);
            EXPECT_NE(inodeOf(dir / row.real), before) << "written in place";
        }
        EXPECT_EQ(leftBeside(dir / "elsewhere", {"real.wav"}), "");
    }
}

}  // namespace

#endif
