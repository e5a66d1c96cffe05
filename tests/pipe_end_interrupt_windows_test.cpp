// On Windows, one Ctrl-C on a console ends the producer of
// `producer | kenrow - out.wav` too, and the console gives each program the
// event on a thread of its own, in no set order: the pipe may close before
// the command's handler has run. The command must still end as interrupted,
// not put a shorter (or empty) file in place and report a success. Each case
// runs the whole command (kenrowMain, as wmain calls it) in a child of the
// suite, its standard input a pipe the case writes and closes, and makes the
// console's event as Windows makes it, by the system's dispatcher
// (kernelbase's CtrlRoutine) on a thread of its own, in the order the case
// names: before the pipe breaks, or only once the command has seen it break.
// No order is left to timing; the one clock left is the documented wait
// itself, which a request made after the break must land within, from a
// thread already watching for the break.
#include <gtest/gtest.h>

#ifdef _WIN32

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/kenrow.h"
#include "platform/file.h"
#include "platform/interrupt.h"
#include "platform/interrupt_input_end.h"
#include "platform/path.h"
#include "platform/pipe_read_windows.h"
#include "support/fixture.h"
#include "support/run.h"
#include "support/texts.h"

namespace {

const std::string kSamples = fixture::noiseSamples(40000, 5);
const std::string kInput = fixture::canonical16(kSamples, 22050);
const std::string kOld = "an older output";
const std::string kShorter = fixture::outputHeader(22050, 2000) + fixture::narrowed(kSamples, 1000);
const std::string kWhole = fixture::outputHeader(22050, 80000) + fixture::narrowed(kSamples, 40000);
// The process exit code of a console program ended by Ctrl-C.
constexpr int kControlCExit = static_cast<int>(0xC000013A);

// The header of the input with its "data" size a placeholder, as a writer
// streaming into a pipe leaves it.
std::string placeholderSized(const std::string& input) {
    return input.substr(0, 40) + fixture::le32(0xFFFFFFFF) + input.substr(44);
}

// Runs the console control event `event` as Windows does, on a thread of its
// own through the system's dispatcher, and waits until the handlers have run.
bool controlEventRun(DWORD event) {
    HMODULE base = GetModuleHandleW(L"kernelbase.dll");
    auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(
        reinterpret_cast<void*>(GetProcAddress(base, "CtrlRoutine")));
    if (routine == nullptr) {
        return false;
    }
    HANDLE thread = CreateThread(
        nullptr, 0, routine, reinterpret_cast<void*>(static_cast<uintptr_t>(event)), 0, nullptr);
    if (thread == nullptr) {
        return false;
    }
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return true;
}

// Whether the process has a console. Wine without a terminal gives a
// process none, and cannot make one: wine_console_check.sh runs these cases
// on a terminal's.
bool consoleAttached() {
    HANDLE console = CreateFileW(L"CONIN$", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(console);
    return true;
}

constexpr const char* kNoConsole =
    "this process has no console (the host-side console test runs this case on one)";

// When the console's Ctrl-C comes, against the pipe's end.
enum class Order {
    kNone,               // never: the producer just ended
    kBeforeTheBreak,     // while the pipe is still open, before the command runs
    kAfterTheBreakSeen,  // once the command's read has met the pipe's end
};

struct PipeEndCase {
    const char* name;
    std::string fed;  // everything the producer writes before its end
    Order order;
    int status;
    std::string output;  // what out.wav holds after the run
    std::string err;
    bool closingLine;  // standard output ends with the closing line
};

void PrintTo(const PipeEndCase& c, std::ostream* os) {
    *os << c.name;
}

struct Producer {
    HANDLE writing;
    const std::string* bytes;
};

DWORD WINAPI producerRun(void* parameter) {
    auto* producer = static_cast<Producer*>(parameter);
    DWORD written = 0;
    WriteFile(producer->writing, producer->bytes->data(),
              static_cast<DWORD>(producer->bytes->size()), &written, nullptr);
    CloseHandle(producer->writing);
    return 0;
}

// Makes the console's Ctrl-C once a read of the pipe (its handle at
// `parameter`) has met its end.
DWORD WINAPI controlEventAfterTheEnd(void* parameter) {
    HANDLE input = *static_cast<HANDLE*>(parameter);
    while (!pipeEnded(input)) {
        Sleep(1);
    }
    controlEventRun(CTRL_C_EVENT);
    return 0;
}

// The standard stream `descriptor` (1 or 2) into the file `path`, for the C
// runtime and for the system's handle alike.
void standardStreamInto(int descriptor, const std::filesystem::path& path) {
    std::FILE* stream = descriptor == 1 ? stdout : stderr;
    _wfreopen(path.wstring().c_str(), L"w", stream);
    SetStdHandle(descriptor == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE,
                 reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)));
}

// The child's whole run: `kenrow - out.wav` in `dir` on a pipe that the
// producer thread writes `c.fed` into and then closes, the console's event
// made in the case's order. Ends the process with the command's status.
[[noreturn]] void pipedRun(const PipeEndCase& c, const std::filesystem::path& dir) {
    // As wmain does, first of all.
    interruptsCatch();
    HANDLE reading = nullptr;
    HANDLE writing = nullptr;
    if (CreatePipe(&reading, &writing, nullptr, 0) == 0) {
        std::_Exit(4);
    }
    _dup2(_open_osfhandle(reinterpret_cast<intptr_t>(reading), _O_RDONLY | _O_BINARY), 0);
    HANDLE input = reinterpret_cast<HANDLE>(_get_osfhandle(0));
    SetStdHandle(STD_INPUT_HANDLE, input);
    standardStreamInto(1, dir / "out.txt");
    standardStreamInto(2, dir / "err.txt");
    if (c.order == Order::kBeforeTheBreak && !controlEventRun(CTRL_C_EVENT)) {
        std::_Exit(5);
    }
    // The producer writes all it has, then ends: its pipe closes.
    static Producer producer;
    producer = Producer{writing, &c.fed};
    HANDLE producing = CreateThread(nullptr, 0, producerRun, &producer, 0, nullptr);
    // The console's Ctrl-C, only once the command has met the pipe's end.
    static HANDLE watched;
    watched = input;
    HANDLE console = c.order == Order::kAfterTheBreakSeen
                         ? CreateThread(nullptr, 0, controlEventAfterTheEnd, &watched, 0, nullptr)
                         : INVALID_HANDLE_VALUE;
    if (producing == nullptr || console == nullptr) {
        std::_Exit(6);
    }
    std::filesystem::current_path(dir);
    static char shownInput[kShownPathBytes];
    static char shownOutput[kShownPathBytes];
    const FilePath paths[] = {filePathFromWide(L"-", shownInput),
                              filePathFromWide(L"out.wav", shownOutput)};
    int status = kenrowMain(3, paths);
    std::fflush(nullptr);
    std::_Exit(status);
}

class PipeEndInterruptTest : public testing::TestWithParam<PipeEndCase> {};

TEST_P(PipeEndInterruptTest, EndsAsTheInterruptItIs) {
    const PipeEndCase& c = GetParam();
    if (!consoleAttached()) {
        GTEST_SKIP() << kNoConsole;
    }
    std::filesystem::path dir = fixture::scratchDir();
    fixture::writeFile(dir / "out.wav", kOld);

    EXPECT_EXIT(pipedRun(c, dir), testing::ExitedWithCode(c.status), "");

    EXPECT_EQ(fixture::readFile(dir / "out.wav"), c.output);
    EXPECT_EQ(fixture::readFile(dir / "err.txt"), run::text(c.err));
    std::string out = fixture::readFile(dir / "out.txt");
    std::string closing = run::text(texts::converted("-", "out.wav"));
    bool closed = out.size() >= closing.size() &&
                  out.compare(out.size() - closing.size(), closing.size(), closing) == 0;
    EXPECT_EQ(closed, c.closingLine) << out;
    std::vector<std::string> beside;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        if (name != "out.wav" && name != "out.txt" && name != "err.txt") {
            beside.push_back(name);
        }
    }
    EXPECT_EQ(beside, std::vector<std::string>{});
}

std::vector<PipeEndCase> pipeEndCases() {
    const std::string header = kInput.substr(0, 44);
    const std::string part = kInput.substr(0, 44 + 4000);
    const std::string interrupted = texts::interrupted("out.wav");
    return {
        // The pipe broken before any sample, the request only then: the old
        // output stays, with nothing to say.
        {"AfterTheBreakBeforeAnySample", header, Order::kAfterTheBreakSeen, kControlCExit, kOld, "",
         false},
        // After 1000 frames: the valid shorter file, and the message.
        {"AfterTheBreakAfterSamples", part, Order::kAfterTheBreakSeen, kControlCExit, kShorter,
         interrupted, false},
        {"AfterTheBreakOfAPlaceholderStream", placeholderSized(part), Order::kAfterTheBreakSeen,
         kControlCExit, kShorter, interrupted, false},
        // The header cut by the break: no read failure is reported.
        {"AfterTheBreakInsideTheHeader", header.substr(0, 12), Order::kAfterTheBreakSeen,
         kControlCExit, kOld, "", false},
        // The request first: the header's read ends at once, unreported.
        {"BeforeTheBreak", part, Order::kBeforeTheBreak, kControlCExit, kOld, "", false},
        // No request: a producer that ended early is a shorter input, as
        // always; one that delivered all it declared converts whole.
        {"NoneAfterSamples", part, Order::kNone, 0, kShorter, "", true},
        {"NoneForAPlaceholderStream", placeholderSized(part), Order::kNone, 0, kShorter, "", true},
        {"NoneAfterAWholeStream", kInput, Order::kNone, 0, kWhole, "", true},
        // An empty input is the header's read failure, as always.
        {"NoneOnAnEmptyPipe", "", Order::kNone, static_cast<int>(run::kFailureStatus), kOld,
         texts::readFailed(0), false},
    };
}

INSTANTIATE_TEST_SUITE_P(Windows, PipeEndInterruptTest, testing::ValuesIn(pipeEndCases()),
                         [](const testing::TestParamInfo<PipeEndCase>& info) {
                             return std::string(info.param.name);
                         });

// The wait itself, with no request, in a child of the suite, on a console:
// a pipe's end waits the documented moment for a Ctrl-C and no longer; a
// pipe read short of its end (still open) does not wait. Ends the process
// with 0, or with the first check that failed, said on standard error.
[[noreturn]] void waitMeasured() {
    interruptsCatch();
    for (bool broken : {false, true}) {
        HANDLE reading = nullptr;
        HANDLE writing = nullptr;
        DWORD written = 0;
        if (CreatePipe(&reading, &writing, nullptr, 0) == 0 ||
            WriteFile(writing, "RIFF", 4, &written, nullptr) == 0) {
            std::_Exit(4);
        }
        if (broken) {
            CloseHandle(writing);
        }
        std::FILE* input = _fdopen(
            _open_osfhandle(reinterpret_cast<intptr_t>(reading), _O_RDONLY | _O_BINARY), "rb");
        char bytes[8];
        bool failed = false;
        size_t got = fileRead(input, bytes, broken ? sizeof bytes : 4, &failed);
        if (got != 4 || failed) {
            std::fprintf(stderr, "read %zu bytes, failed %d\n", got, failed ? 1 : 0);
            std::_Exit(5);
        }
        ULONGLONG start = GetTickCount64();
        bool ended = inputEndedByInterrupt(input);
        ULONGLONG waited = GetTickCount64() - start;
        // A timed wait may end up to a clock tick (16 ms) early.
        bool asDocumented = broken ? waited >= kInputEndRequestWaitMilliseconds - 20 &&
                                         waited < kInputEndRequestWaitMilliseconds + 5000
                                   : waited < kInputEndRequestWaitMilliseconds;
        if (ended || !asDocumented) {
            std::fprintf(stderr, "%s pipe: interrupt %d after %llu ms\n",
                         broken ? "broken" : "open", ended ? 1 : 0, static_cast<long long>(waited));
            std::_Exit(6);
        }
    }
    std::_Exit(0);
}

TEST(PipeEndWait, WaitsTheDocumentedMomentOnlyForABrokenPipe) {
    if (!consoleAttached()) {
        GTEST_SKIP() << kNoConsole;
    }
    EXPECT_EXIT(waitMeasured(), testing::ExitedWithCode(0), "");
}

}  // namespace

#endif
