// End-to-end, on Windows: what the output's name holds after each way a run
// can end. The output is written into a new file beside its name, marked for
// deletion from the start, and renamed over the name when the samples end:
// a success or an input cut short leaves a whole, valid file; any other
// failure, a refusal before the first sample and a process killed mid-run
// leave the name exactly as it was, and nothing is left beside it. A name
// taken while a new output was written stays the other's. Interrupts (a
// console's Ctrl-C) and full disks are the host's to show:
// windows/wine_console_check.sh, full_disk_check.sh.
#include <gtest/gtest.h>

#ifdef _WIN32

#include <windows.h>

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
// The first 1000 frames of the input, its header still promising 40000.
const std::string kCut = kInput.substr(0, 44 + 4000);
const std::string kShorter = fixture::outputHeader(22050, 2000) + fixture::narrowed(kSamples, 1000);
const std::string kOld = "an older output";
const std::string kOthers = "another program's file";

// The folder's files other than the inputs and the output: a new file left
// beside the name would be one.
std::vector<std::string> leftovers(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        if (name != "in.wav" && name != "in8.wav" && name != "cut.wav" && name != "out.wav") {
            names.push_back(name);
        }
    }
    return names;
}

// Waits (up to 10 s) until the folder holds a file of the hidden pattern,
// the new output being written; false if it never does.
bool newFileSeen(const std::filesystem::path& dir) {
    for (int i = 0; i < 1000; ++i) {
        for (const std::string& name : leftovers(dir)) {
            if (name.rfind(".kenrow-", 0) == 0 && name.size() == 14) {
                return true;
            }
        }
        Sleep(10);
    }
    return false;
}

// `kenrow - out.wav` started in `dir` on a pipe the test writes; standard
// output goes nowhere, standard error into the file beside `dir`.
struct PipedRun {
    HANDLE process = nullptr;
    HANDLE feed = nullptr;
};

PipedRun pipedStart(const std::filesystem::path& dir) {
    PipedRun run;
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE reading = nullptr;
    if (CreatePipe(&reading, &run.feed, &inherited, 0) == 0) {
        return run;
    }
    SetHandleInformation(run.feed, HANDLE_FLAG_INHERIT, 0);
    HANDLE nowhere = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inherited, OPEN_EXISTING, 0, nullptr);
    HANDLE error = CreateFileW((dir.wstring() + L".stderr").c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                               &inherited, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = reading;
    startup.hStdOutput = nowhere;
    startup.hStdError = error;
    PROCESS_INFORMATION process{};
    std::string exe = run::hostPath(KENROW_EXE);
    std::wstring commandLine = L"kenrow.exe - out.wav";
    if (CreateProcessW(std::wstring(exe.begin(), exe.end()).c_str(), commandLine.data(), nullptr,
                       nullptr, TRUE, 0, nullptr, dir.wstring().c_str(), &startup, &process) != 0) {
        CloseHandle(process.hThread);
        run.process = process.hProcess;
    }
    CloseHandle(reading);
    CloseHandle(nowhere);
    CloseHandle(error);
    return run;
}

bool feed(const PipedRun& run, const std::string& bytes) {
    DWORD written = 0;
    return WriteFile(run.feed, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) !=
               0 &&
           written == bytes.size();
}

// Closes the pipe and waits for the command; its exit code.
int64_t pipedFinish(PipedRun* run) {
    CloseHandle(run->feed);
    run->feed = nullptr;
    DWORD code = 0;
    if (WaitForSingleObject(run->process, 60000) != WAIT_OBJECT_0 ||
        GetExitCodeProcess(run->process, &code) == 0) {
        TerminateProcess(run->process, 1);
        code = 0xDEAD;
    }
    CloseHandle(run->process);
    run->process = nullptr;
    return code;
}

// How the run is made to end.
enum class Way {
    kRun,                 // `kenrow INPUT out.wav`, the input a file
    kHeldWhileRun,        // the same while another program has out.wav open for writing
    kKilledMidRun,        // killed (TerminateProcess) once samples reached the new file
    kNameTakenMeanwhile,  // out.wav made by another program while the run writes
    kReadOnlyOutput,      // the older output is read-only
};

enum class Left { kAsItWas, kWhole, kShorter, kOthers };

struct EndingCase {
    std::string name;
    Way way;
    std::string input;  // for kRun and kHeldWhileRun
    bool existed;
    int64_t status;
    Left left;
    std::string err;
};

void PrintTo(const EndingCase& c, std::ostream* os) {
    *os << c.name;
}

class WindowsEndingTest : public testing::TestWithParam<EndingCase> {};

TEST_P(WindowsEndingTest, LeavesThePathAsDocumented) {
    const EndingCase& c = GetParam();
    std::filesystem::path dir = fixture::scratchDir();
    fixture::writeFile(dir / "in.wav", kInput);
    fixture::writeFile(dir / "cut.wav", kCut);
    fixture::writeFile(
        dir / "in8.wav",
        fixture::canonical16(kSamples.substr(0, 8), 22050).replace(34, 1, 1, '\x08'));
    std::wstring out = (dir / "out.wav").wstring();
    if (c.existed) {
        fixture::writeFile(dir / "out.wav", kOld);
        // An older output's attributes stay with the name.
        ASSERT_NE(
            SetFileAttributesW(out.c_str(), c.way == Way::kReadOnlyOutput ? FILE_ATTRIBUTE_READONLY
                                                                          : FILE_ATTRIBUTE_HIDDEN),
            0);
    }

    int64_t status = -1;
    std::string err;
    switch (c.way) {
        case Way::kRun:
        case Way::kReadOnlyOutput: {
            run::Result result = run::kenrow({c.input, "out.wav"}, dir);
            status = result.status;
            err = result.err;
            break;
        }
        case Way::kHeldWhileRun: {
            HANDLE other = CreateFileW(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(other, INVALID_HANDLE_VALUE);
            run::Result result = run::kenrow({c.input, "out.wav"}, dir);
            CloseHandle(other);
            status = result.status;
            err = result.err;
            break;
        }
        case Way::kKilledMidRun:
        case Way::kNameTakenMeanwhile: {
            PipedRun piped = pipedStart(dir);
            ASSERT_NE(piped.process, nullptr);
            ASSERT_TRUE(feed(piped, kInput.substr(0, 44 + 40000)));
            bool seen = newFileSeen(dir);
            if (c.way == Way::kKilledMidRun) {
                TerminateProcess(piped.process, 9);
            } else if (seen) {
                fixture::writeFile(dir / "out.wav", kOthers);
                feed(piped, kInput.substr(44 + 40000));
            }
            status = pipedFinish(&piped);
            err = fixture::readFile(dir.wstring() + L".stderr");
            ASSERT_TRUE(seen) << "no new file appeared beside out.wav";
            break;
        }
    }

    EXPECT_EQ(status, c.status);
    EXPECT_EQ(err, run::text(c.err));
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
        case Left::kOthers:
            EXPECT_EQ(fixture::readFile(dir / "out.wav"), kOthers);
            break;
    }
    if (c.existed && c.left != Left::kOthers) {
        DWORD attributes = GetFileAttributesW(out.c_str());
        DWORD kept =
            c.way == Way::kReadOnlyOutput ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_HIDDEN;
        EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(attributes & kept, kept);
        SetFileAttributesW(out.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
}

std::vector<EndingCase> endingCases() {
    const int64_t failure = run::kFailureStatus;
    std::vector<EndingCase> cases;
    for (bool existed : {false, true}) {
        std::string suffix = existed ? "OverAnOlderOutput" : "New";
        auto add = [&](const char* name, Way way, const std::string& input, int64_t status,
                       Left left, const std::string& err) {
            cases.push_back(EndingCase{name + suffix, way, input, existed, status, left, err});
        };
        add("Success", Way::kRun, "in.wav", 0, Left::kWhole, "");
        add("InputCutShort", Way::kRun, "cut.wav", 0, Left::kShorter, "");
        add("RefusedInput", Way::kRun, "in8.wav", failure, Left::kAsItWas, texts::not16Bits());
        // Nothing can be caught: the new file goes with the process, by its
        // delete mark.
        add("KilledMidRun", Way::kKilledMidRun, "", 9, Left::kAsItWas, "");
        if (existed) {
            // Another program writing the older output: refused at the open,
            // before the first sample.
            add("HeldByAnotherProgram", Way::kHeldWhileRun, "in.wav", failure, Left::kAsItWas,
                texts::cannotOpenOutput("out.wav"));
            add("ReadOnly", Way::kReadOnlyOutput, "in.wav", failure, Left::kAsItWas,
                texts::cannotOpenOutput("out.wav"));
        } else {
            // A new output never replaces a file that took its name meanwhile.
            add("NameTakenMeanwhile", Way::kNameTakenMeanwhile, "", failure, Left::kOthers,
                texts::cannotOpenOutput("out.wav"));
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(WindowsEndings, WindowsEndingTest, testing::ValuesIn(endingCases()),
                         [](const testing::TestParamInfo<WindowsEndingTest::ParamType>& info) {
                             return info.param.name;
                         });

// An output name as long as a folder takes (255 characters in its last
// component) converts; one character more is refused at the open, before any
// sample is converted, with the open message, and nothing is left in the
// folder.
TEST(WindowsNameLength, LongestNameConvertsAndALongerOneIsRefusedAtTheOpen) {
    for (size_t length : {255, 256}) {
        SCOPED_TRACE(length);
        std::filesystem::path dir = fixture::scratchDir();
        fixture::writeFile(dir / "in.wav", kInput);
        std::string name = std::string(length - 4, 'a') + ".wav";

        run::Result result = run::kenrow({"in.wav", name}, dir);

        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            if (entry.path().filename() != "in.wav") {
                left.push_back(entry.path().filename().string());
            }
        }
        if (length == 255) {
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(left, std::vector<std::string>{name});
            EXPECT_EQ(fixture::readFile(dir / name), kOutput);
        } else {
            EXPECT_EQ(result.status, run::kFailureStatus);
            EXPECT_EQ(result.err, run::text(texts::cannotOpenOutput(name)));
            EXPECT_EQ(left, std::vector<std::string>{});
        }
    }
}

}  // namespace

#endif
