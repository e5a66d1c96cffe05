// End-to-end, on Linux: what the output's name holds after each way a run
// can end. The output is written beside its name and put in place when the
// samples end, so the name holds its old file (or nothing) until the new one
// is whole: a success or an interrupt after samples leaves a whole, valid
// file; any other failure, an interrupt before the first sample and SIGKILL
// leave the name exactly as it was; and no file is left beside it, except
// the hidden name of a run killed where the system makes no unnamed files.
// Full disks: full_disk_check.sh; read errors: read_error_test.cpp; the
// largest output: large_file_test.cpp; two runs: stream_faults_test.cpp.
#include <gtest/gtest.h>

#if !defined(_WIN32) && defined(KENROW_SWAP_LIBRARY)

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/run.h"
#include "support/texts.h"

namespace {

const std::string kSamples = fixture::noiseSamples(40000, 9);
const std::string kInput = fixture::canonical16(kSamples, 22050);
const std::string kOutput =
    fixture::outputHeader(22050, 80000) + fixture::narrowed(kSamples, 40000);
const std::string kShorter = fixture::outputHeader(22050, 2000) + fixture::narrowed(kSamples, 1000);
const std::string kOld = "an older output";

// Runs the command on a FIFO fed with the first $FED bytes of in.wav, waits
// until it holds a file of the folder (its new output, or the old one it
// replaces), then sends it $SIGNAL and ends with its status. In the
// background a non-interactive shell starts commands with SIGINT ignored:
// the interrupts are SIGTERM. The shell's own words about its job are not
// the command's standard error.
const std::string kStartThenSignal = R"(
exec 9>&2 2>/dev/null
kenrow=("$@")
fifo=$(mktemp -u)
mkfifo "$fifo"
"${kenrow[@]}" - out.wav <"$fifo" 2>&9 &
pid=$!
exec 3>"$fifo"
rm "$fifo"
head -c "$FED" in.wav >&3
for i in $(seq 2000); do
    ls -l /proc/$pid/fd 2>/dev/null | grep -q " $PWD/" && break
    sleep 0.005
done
sleep 0.2
kill -"$SIGNAL" $pid
wait $pid
status=$?
exec 3>&-
exit $status
)";

// How the new file gets its name. By default here without one (O_TMPFILE),
// then linked by AT_EMPTY_PATH. With AT_EMPTY_PATH refused, as many kernels
// refuse it to an ordinary user: linked through /proc/self/fd. With files
// without a name refused, as where the system makes none: a hidden name from
// the start, renamed.
struct Naming {
    const char* suffix;
    std::string prefix;
};
#ifdef KENROW_LAUNCHER
#define KENROW_PRELOAD "QEMU_SET_ENV=LD_PRELOAD='" KENROW_SWAP_LIBRARY "' "
#else
#define KENROW_PRELOAD                 \
    "LD_PRELOAD='" KENROW_SWAP_LIBRARY \
    "' "                               \
    "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 "
#endif
const Naming kNamings[] = {
    {"", ""},
    {"ThroughProc", "export " KENROW_PRELOAD "KENROW_REFUSE_EMPTY_PATH=1\n"},
    {"UnderAHiddenName", "export " KENROW_PRELOAD "KENROW_REFUSE_UNNAMED=1\n"},
};

enum class Left { kAsItWas, kWhole, kShorter };

struct EndingCase {
    std::string name;
    std::string script;  // run in the folder, with in.wav and, if `existed`, out.wav
    bool existed;
    int64_t status;  // as a shell gives it: 128 + the signal for a command killed by one
    Left left;
    std::string err;
    bool hiddenLeft = false;  // a .kenrow-XXXXXX file stays beside (documented)
};

void PrintTo(const EndingCase& c, std::ostream* os) {
    *os << c.name;
}

class EndingTest : public testing::TestWithParam<EndingCase> {};

TEST_P(EndingTest, LeavesThePathAsDocumented) {
    const EndingCase& c = GetParam();
    std::filesystem::path dir = fixture::scratchDir();
    fixture::writeFile(dir / "in.wav", kInput);
    fixture::writeFile(
        dir / "in8.wav",
        fixture::canonical16(kSamples.substr(0, 8), 22050).replace(34, 1, 1, '\x08'));
    if (c.existed) {
        fixture::writeFile(dir / "out.wav", kOld);
        std::filesystem::permissions(dir / "out.wav", std::filesystem::perms(0640));
    }

    run::Result result = run::shell(c.script, dir);

    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, run::text(c.err));
    switch (c.left) {
        case Left::kAsItWas:
            EXPECT_EQ(std::filesystem::exists(dir / "out.wav"), c.existed);
            if (c.existed) {
                EXPECT_EQ(fixture::readFile(dir / "out.wav"), kOld);
            }
            break;
        case Left::kWhole:
            EXPECT_EQ(fixture::readFile(dir / "out.wav"), kOutput);
            break;
        case Left::kShorter:
            EXPECT_EQ(fixture::readFile(dir / "out.wav"), kShorter);
            break;
    }
    // An older output's permission bits stay with the name.
    if (c.existed && std::filesystem::exists(dir / "out.wav")) {
        struct stat info;
        ASSERT_EQ(stat((dir / "out.wav").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0640u);
    }
    std::vector<std::string> hidden;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        if (name != "in.wav" && name != "in8.wav" && name != "out.wav") {
            hidden.push_back(name);
        }
    }
    if (c.hiddenLeft) {
        ASSERT_EQ(hidden.size(), 1u);
        EXPECT_EQ(hidden[0].size(), 14u);
        EXPECT_EQ(hidden[0].rfind(".kenrow-", 0), 0u);
    } else {
        EXPECT_EQ(hidden, std::vector<std::string>{});
    }
}

std::string signalled(const std::string& fed, const char* signal) {
    return "FED=" + fed + " SIGNAL=" + signal + "\n" + kStartThenSignal;
}

std::vector<EndingCase> endingCases() {
    const std::string someSamples = std::to_string(44 + 4000);
    std::vector<EndingCase> cases;
    for (bool existed : {false, true}) {
        for (const Naming& naming : kNamings) {
            const std::string& prefix = naming.prefix;
            bool unnamed = naming.suffix != std::string("UnderAHiddenName");
            std::string suffix = std::string(existed ? "OverAnOlderOutput" : "New") + naming.suffix;
            auto add = [&](const char* name, const std::string& script, int64_t status, Left left,
                           const std::string& err, bool hiddenLeft = false) {
                cases.push_back(EndingCase{std::string(name) + suffix, prefix + script, existed,
                                           status, left, err, hiddenLeft});
            };
            add("Success", "\"$@\" in.wav out.wav >/dev/null", 0, Left::kWhole, "");
            add("InterruptAfterSamples", signalled(someSamples, "TERM"), 128 + 15, Left::kShorter,
                texts::interrupted("out.wav"));
            add("InterruptBeforeAnySample", signalled("44", "TERM"), 128 + 15, Left::kAsItWas, "");
            add("FileSizeLimit", "ulimit -f 64; \"$@\" in.wav out.wav >/dev/null", 255,
                Left::kAsItWas, texts::dataWriteFailed());
            add("ReportLostAfterTheOutputWasPutInPlace", "\"$@\" in.wav out.wav >/dev/full", 255,
                Left::kWhole, texts::reportLost());
            add("RefusedInput", "\"$@\" in8.wav out.wav >/dev/null", 255, Left::kAsItWas,
                texts::not16Bits());
            // Nothing can be caught: a file without a name goes with the
            // process; a hidden one stays.
            add("KilledMidRun", signalled(someSamples, "KILL"), 128 + 9, Left::kAsItWas, "",
                !unnamed);
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Endings, EndingTest, testing::ValuesIn(endingCases()),
                         [](const testing::TestParamInfo<EndingCase>& info) {
                             return info.param.name;
                         });

// A symbolic link given as the output stays a link: the file it leads to,
// in another folder, is replaced there, with nothing left beside it. A link
// through /proc (/dev/fd/N) leads to an open file that may have no name:
// written in place, the same file emptied and filled.
TEST(OutputLinks, SymbolicLinkKeepsLeadingToTheNewFile) {
    std::filesystem::path dir = fixture::scratchDir();
    fixture::writeFile(dir / "in.wav", kInput);
    std::filesystem::create_directories(dir / "elsewhere");
    fixture::writeFile(dir / "elsewhere" / "real.wav", kOld);
    std::filesystem::create_symlink("elsewhere/real.wav", dir / "link.wav");

    run::Result result = run::shell("\"$@\" in.wav link.wav >/dev/null", dir);

    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.wav"));
    EXPECT_EQ(std::filesystem::read_symlink(dir / "link.wav"), "elsewhere/real.wav");
    EXPECT_EQ(fixture::readFile(dir / "elsewhere" / "real.wav"), kOutput);
    int entries = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(dir / "elsewhere")) {
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

TEST(OutputLinks, DescriptorLinkIsWrittenInPlace) {
    std::filesystem::path dir = fixture::scratchDir();
    fixture::writeFile(dir / "in.wav", kInput);
    fixture::writeFile(dir / "out.wav", kOld);
    struct stat before;
    ASSERT_EQ(stat((dir / "out.wav").c_str(), &before), 0);

    run::Result result = run::shell("\"$@\" in.wav /dev/fd/3 3<>out.wav >/dev/null", dir);

    struct stat after;
    ASSERT_EQ(stat((dir / "out.wav").c_str(), &after), 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(fixture::readFile(dir / "out.wav"), kOutput);
}

// Runs as an ordinary user (nobody), who may not link a file without a name
// by AT_EMPTY_PATH on many kernels (it is named through /proc then), and who
// cannot rename over every file: in a directory it may not write, and in a
// sticky one over a file that is neither its own nor in its own directory,
// the output is written in place as it always was (emptied, then written;
// after a failure, a valid shorter file). Elsewhere the new file replaces
// the old one, with its permission bits; the owner stays where the user may
// set it, else the file is the user's.
struct UserCase {
    const char* name;
    unsigned directoryMode;
    bool existed;
    bool ownedByUser;  // the older output is nobody's (else root's)
    int limitKiB;      // a file size limit (ulimit -f), or 0
    bool inPlace;      // the older output's file is the one written
};

TEST(OrdinaryUser, WritesBesideWhereItMayRename) {
    struct passwd* nobody = getpwnam("nobody");
    if (geteuid() != 0 || nobody == nullptr) {
        GTEST_SKIP() << "needs root, to run the command as the user nobody";
    }
    const UserCase cases[] = {
        {"new output", 0777, false, false, 0, false},
        {"over the user's own older output", 0777, true, true, 0, false},
        {"over root's older output, writable by all", 0777, true, false, 0, false},
        {"directory the user may not write", 0755, true, true, 0, true},
        {"directory the user may not write, a size limit", 0755, true, true, 64, true},
        {"sticky directory, root's file", 01777, true, false, 0, true},
        {"sticky directory, the user's file", 01777, true, true, 0, false},
    };
    const uint32_t held = 64 * 1024 - 44;
    for (const UserCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder the user can reach, wherever the build is.
        std::filesystem::path dir = fixture::sharedScratchDir();
        fixture::writeFile(dir / "in.wav", kInput);
        ino_t before = 0;
        if (c.existed) {
            fixture::writeFile(dir / "out.wav", kOld);
            ASSERT_EQ(chmod((dir / "out.wav").c_str(), 0666), 0);
            if (c.ownedByUser) {
                ASSERT_EQ(chown((dir / "out.wav").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
            }
            struct stat info;
            ASSERT_EQ(stat((dir / "out.wav").c_str(), &info), 0);
            before = info.st_ino;
        }
        ASSERT_EQ(chmod(dir.c_str(), c.directoryMode), 0);

        // The command too, from a copy the user can reach: the build may be
        // in a private folder (a checkout in /root).
        std::filesystem::path command = dir.parent_path() / "kenrow";
        std::filesystem::copy_file(KENROW_EXE, command,
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::permissions(command, std::filesystem::perms(0755));
        std::string limit = c.limitKiB != 0 ? "ulimit -f " + std::to_string(c.limitKiB) + "; " : "";
        run::Result result =
            run::shell("set -- \"${@:1:$(($# - 1))}\" '" + command.string() + "'; " + limit +
                           "setpriv --reuid=nobody --regid=nogroup --clear-groups "
                           "\"$@\" in.wav out.wav >/dev/null",
                       dir);

        if (c.limitKiB != 0) {
            EXPECT_EQ(result.status, 255);
            EXPECT_EQ(result.err, run::text(texts::dataWriteFailed()));
            EXPECT_EQ(fixture::readFile(dir / "out.wav"),
                      fixture::outputHeader(22050, held) + fixture::narrowed(kSamples, held / 2));
        } else {
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(fixture::readFile(dir / "out.wav"), kOutput);
        }
        struct stat after;
        ASSERT_EQ(stat((dir / "out.wav").c_str(), &after), 0);
        if (c.existed) {
            EXPECT_EQ(after.st_ino == before, c.inPlace);
            EXPECT_EQ(after.st_mode & 07777, 0666u);
            EXPECT_EQ(after.st_uid, c.ownedByUser || !c.inPlace ? nobody->pw_uid : 0u);
        }
        int entries = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) {
            ++entries;
        }
        EXPECT_EQ(entries, 2);
        chmod(dir.c_str(), 0755);
    }
}

// With any limit on open descriptors from five up a run converts: three
// standard streams, the input and the output are all it needs. From seven
// (six for a new output) it writes beside, as with plenty: the folder and the
// new file beside the held older one; below, in place. With four the output
// cannot be opened, and nothing changes. No failure or ending path needs a descriptor it does not
// already hold: one that fails in the samples (a file size limit) ends as it
// would with plenty, the older output kept when written beside, a valid
// shorter file when written in place.
TEST(DescriptorLimit, FromFiveEveryRunConvertsAndFromSevenBeside) {
#if defined(KENROW_LAUNCHER)
    GTEST_SKIP() << "the emulator's own descriptors count against the limit; the native build "
                    "runs this";
#elif defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's runtime takes descriptors of its own; the plain build runs "
                    "this";
#endif
    for (int limit = 4; limit <= 10; ++limit) {
        for (bool failing : {false, true}) {
            for (bool existed : {false, true}) {
                SCOPED_TRACE("ulimit -n " + std::to_string(limit) +
                             (failing ? ", a file size limit" : "") +
                             (existed ? ", over an older output" : ", a new output"));
                std::filesystem::path dir = fixture::scratchDir();
                fixture::writeFile(dir / "in.wav", kInput);
                ino_t before = 0;
                if (existed) {
                    fixture::writeFile(dir / "out.wav", kOld);
                    struct stat info;
                    ASSERT_EQ(stat((dir / "out.wav").c_str(), &info), 0);
                    before = info.st_ino;
                }

                // The report's redirection is made, and whatever the test
                // runner left open is closed, before the limit: the command
                // alone counts against it.
                run::Result result = run::shell(
                    "exec >/dev/null; for fd in $(seq 3 63); do eval \"exec $fd>&-\"; done; "
                    "ulimit -n " +
                        std::to_string(limit) + "; " + (failing ? "ulimit -f 64; " : "") +
                        "\"$@\" in.wav out.wav",
                    dir);

                bool beside = limit >= (existed ? 7 : 6);
                if (limit < 5) {
                    EXPECT_EQ(result.status, 255);
                    EXPECT_EQ(result.err, run::text(texts::cannotOpenOutput("out.wav")));
                    EXPECT_EQ(std::filesystem::exists(dir / "out.wav"), existed);
                } else if (!failing) {
                    EXPECT_EQ(result.err, "");
                    EXPECT_EQ(result.status, 0);
                    EXPECT_EQ(fixture::readFile(dir / "out.wav"), kOutput);
                } else {
                    EXPECT_EQ(result.status, 255);
                    EXPECT_EQ(result.err, run::text(texts::dataWriteFailed()));
                    if (beside) {
                        EXPECT_EQ(std::filesystem::exists(dir / "out.wav"), existed);
                    } else {
                        std::string left = fixture::readFile(dir / "out.wav");
                        ASSERT_GE(left.size(), 44u);
                        uint32_t held = static_cast<uint32_t>(left.size() - 44);
                        EXPECT_EQ(left, fixture::outputHeader(22050, held) +
                                            fixture::narrowed(kSamples, held / 2));
                    }
                }
                if (existed && limit >= 5 && !(failing && beside)) {
                    struct stat after;
                    ASSERT_EQ(stat((dir / "out.wav").c_str(), &after), 0);
                    EXPECT_EQ(after.st_ino != before, beside) << "written beside: a new file";
                }
                if (existed && (limit < 5 || (failing && beside))) {
                    EXPECT_EQ(fixture::readFile(dir / "out.wav"), kOld);
                }
                for (const auto& entry : std::filesystem::directory_iterator(dir)) {
                    std::string name = entry.path().filename().string();
                    EXPECT_TRUE(name == "in.wav" || name == "out.wav") << "left behind: " << name;
                }
            }
        }
    }
}

// An older output mounted over its name (a container given one file) cannot
// be replaced by a rename: it is written in place, and the run succeeds.
TEST(OutputMounts, FileMountedOverItsNameIsWrittenInPlace) {
#ifdef KENROW_LAUNCHER
    GTEST_SKIP() << "the emulator may not pass on the mount's attribute; the native build runs "
                    "this";
#endif
    std::filesystem::path dir = fixture::scratchDir();
    fixture::writeFile(dir / "in.wav", kInput);
    fixture::writeFile(dir / "host.wav", kOld);
    fixture::writeFile(dir / "out.wav", "");
    run::Result probe = run::shell("unshare -m sh -c 'mount --bind host.wav out.wav'", dir);
    if (probe.status != 0) {
        GTEST_SKIP() << "cannot bind-mount a file here (unshare -m, mount --bind: needs root): "
                     << probe.err;
    }

    run::Result result = run::shell(
        "unshare -m bash -c 'mount --bind host.wav out.wav && \"$@\" in.wav out.wav >/dev/null' "
        "bash \"$@\"",
        dir);

    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(fixture::readFile(dir / "host.wav"), kOutput);
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        EXPECT_NE(name.rfind(".kenrow-", 0), 0u) << "left behind: " << name;
    }
}

// Where the new file has a hidden name, one that will replace an older,
// private output is private from the start, before it takes the older
// one's permissions: nobody else can open it while it is written. strace
// holds a change of mode back for two seconds, so the mode the file was
// made with is the one the script sees. (The leak checker cannot run under
// a tracer: off for these runs.)
TEST(OutputPermissions, HiddenFileIsPrivateWhileItReplacesAPrivateOutput) {
#ifdef KENROW_LAUNCHER
    GTEST_SKIP() << "strace would follow the emulator, and the native build runs this";
#endif
    if (std::system("strace -f -qq -o /dev/null true >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "strace is missing or may not trace here";
    }
    std::filesystem::path dir = fixture::scratchDir();
    fixture::writeFile(dir / "in.wav", kInput);
    fixture::writeFile(dir / "out.wav", kOld);
    std::filesystem::permissions(dir / "out.wav", std::filesystem::perms(0600));
    std::filesystem::remove(dir.string() + ".mode");

    run::Result result = run::shell(R"(
mkfifo feed
strace -f -qq -o /dev/null -e trace=fchmod -e inject=fchmod:delay_enter=2000000 \
    -E LD_PRELOAD=')" KENROW_SWAP_LIBRARY R"(' -E KENROW_REFUSE_UNNAMED=1 \
    -E ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0:detect_leaks=0 \
    "$@" - out.wav <feed >/dev/null &
pid=$!
exec 3>feed
head -c 4044 in.wav >&3
for _ in $(seq 2000); do
    hidden=$(compgen -G '.kenrow-*') && break
    sleep 0.005
done
stat -c %a "$hidden" >"$PWD.mode"
tail -c +4045 in.wav >&3
exec 3>&-
wait $pid
)",
                                    dir);

    EXPECT_EQ(fixture::readFile(dir.string() + ".mode"), "600\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(fixture::readFile(dir / "out.wav"), kOutput);
    EXPECT_EQ(std::filesystem::status(dir / "out.wav").permissions(), std::filesystem::perms(0600));
}

// A rename refused for a reason of its own (an I/O error here, injected by
// strace) is the data's failure: the older output stays as it was, and
// nothing is left beside it.
TEST(OutputPlacingFailure, RefusedExchangeLeavesTheOlderOutput) {
#ifdef KENROW_LAUNCHER
    GTEST_SKIP() << "strace would follow the emulator, and the native build runs this";
#endif
    if (std::system("strace -f -qq -o /dev/null true >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "strace is missing or may not trace here";
    }
    std::filesystem::path dir = fixture::scratchDir();
    fixture::writeFile(dir / "in.wav", kInput);
    fixture::writeFile(dir / "out.wav", kOld);

    run::Result result = run::shell(
        "ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\" "
        "strace -f -qq -o /dev/null -e trace=renameat2 -e inject=renameat2:error=EIO "
        "\"$@\" in.wav out.wav >/dev/null",
        dir);

    EXPECT_EQ(result.err, run::text(texts::dataWriteFailed()));
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(fixture::readFile(dir / "out.wav"), kOld);
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "in.wav" || name == "out.wav") << "left behind: " << name;
    }
}

}  // namespace

#endif
