// The output rules applied to files as they are open, the way the command
// judges what its open of the output gave it (the name may have come to lead
// elsewhere since it was looked at): the input's own file, a pipe, a terminal
// or console. And, on Windows, what a name is known to be without being
// opened: devices and pipes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "convert/output_check.h"
#include "driver/report.h"
#include "support/fixture.h"
#include "support/texts.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#endif

namespace {

FilePath pathOf(const std::filesystem::path& path, const std::string& shown) {
#ifdef _WIN32
    static std::wstring wide;
    wide = path.wstring();
    return FilePath{shown.c_str(), wide.c_str()};
#else
    (void)shown;
    static std::string narrow;
    narrow = path.string();
    return FilePath{narrow.c_str(), nullptr};
#endif
}

// A stream on a handle or descriptor opened for writing, as the output is.
std::FILE* writingStream(
#ifdef _WIN32
    HANDLE handle
#else
    int descriptor
#endif
) {
#ifdef _WIN32
    int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY | _O_WRONLY);
    return descriptor == -1 ? nullptr : _fdopen(descriptor, "wb");
#else
    return descriptor < 0 ? nullptr : fdopen(descriptor, "wb");
#endif
}

struct Verdict {
    int result;
    std::string message;  // with "\n" line ends
};

// What the rules say of `opened` as the output "out.wav" of `input`.
Verdict judge(const InputStream& input, std::FILE* opened) {
    static const std::string shown = "out.wav";
    FilePath output = pathOf("out.wav", shown);
    ConvertFailure failure = outputRulesCheck(input, output, openFileFacts(opened), false);
    // The message the command prints for it.
    testing::internal::CaptureStderr();
    failurePrint(failure, output);
    std::string message = testing::internal::GetCapturedStderr();
    int result = failure == ConvertFailure::kNone ? 0 : -1;
    message.erase(std::remove(message.begin(), message.end(), '\r'), message.end());
    return {result, message};
}

class OpenedOutputTest : public testing::Test {
  protected:
    void SetUp() override {
        dir = fixture::scratchDir();
        fixture::writeFile(dir / "in.wav", fixture::canonical16(fixture::samples16({1, 2})));
        static const std::string shown = "in.wav";
        ASSERT_EQ(inputOpen(pathOf(dir / "in.wav", shown), &input), 0);
    }
    void TearDown() override { inputClose(&input); }

    std::filesystem::path dir;
    InputStream input;
};

// The input's own file, opened again.
TEST_F(OpenedOutputTest, InputsFileIsTheSameFile) {
    std::FILE* opened = std::fopen((dir / "in.wav").string().c_str(), "rb");
    ASSERT_NE(opened, nullptr);
    Verdict verdict = judge(input, opened);
    std::fclose(opened);

    EXPECT_EQ(verdict.result, -1);
    EXPECT_EQ(verdict.message, texts::sameFile());
}

// Another disk file passes.
TEST_F(OpenedOutputTest, AnotherFilePasses) {
    fixture::writeFile(dir / "other.wav", "x");
    std::FILE* opened = std::fopen((dir / "other.wav").string().c_str(), "rb");
    ASSERT_NE(opened, nullptr);
    Verdict verdict = judge(input, opened);
    std::fclose(opened);

    EXPECT_EQ(verdict.result, 0);
    EXPECT_EQ(verdict.message, "");
}

TEST_F(OpenedOutputTest, PipeCannotTakeTheHeader) {
#ifdef _WIN32
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    std::FILE* opened = writingStream(writeEnd);
#else
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    std::FILE* opened = writingStream(ends[1]);
#endif
    ASSERT_NE(opened, nullptr);
    Verdict verdict = judge(input, opened);
    std::fclose(opened);
#ifdef _WIN32
    CloseHandle(readEnd);
#else
    close(ends[0]);
#endif

    EXPECT_EQ(verdict.result, -1);
    EXPECT_EQ(verdict.message, texts::cannotWriteHeader("out.wav"));
}

// A terminal or console: the message depends on whether standard output is
// one too.
TEST_F(OpenedOutputTest, TerminalOrConsoleIsRefused) {
#ifdef _WIN32
    // A console answers GetConsoleMode. Wine without a terminal gives a
    // process none that does; wine_console_check.sh runs this case on one.
    HANDLE console =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD mode = 0;
    if (console == INVALID_HANDLE_VALUE || GetConsoleMode(console, &mode) == 0) {
        if (console != INVALID_HANDLE_VALUE) {
            CloseHandle(console);
        }
        GTEST_SKIP() << "this process has no console (the host-side console test runs this case "
                        "on one)";
    }
    std::FILE* opened = writingStream(console);
#else
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::FILE* opened = writingStream(open(ptsname(master), O_WRONLY | O_NOCTTY | O_CLOEXEC));
#endif
    ASSERT_NE(opened, nullptr);
    ASSERT_EQ(openFileFacts(opened).kind, FileKind::kTerminal);
    Verdict verdict = judge(input, opened);
    std::fclose(opened);
#ifndef _WIN32
    close(master);
#endif

    EXPECT_EQ(verdict.result, -1);
    EXPECT_EQ(verdict.message, standardStreamFacts(1).kind == FileKind::kTerminal
                                   ? texts::sameAsStandardOutput()
                                   : texts::cannotOpenOutput("out.wav"));
}

#ifdef _WIN32

// Devices and pipes are known by name alone: the look opens none of them (a
// pipe's server would see a connection, a serial port an open). Windows
// reserves the device names in every folder; GetFullPathNameW says which.
TEST(NamedOutput, DevicesAndPipesAreKnownByName) {
    struct Case {
        const wchar_t* name;
        FileKind kind;
    };
    const Case cases[] = {
        {L"\\\\.\\pipe\\kenrow-nobody", FileKind::kPipe},
        {L"\\\\?\\pipe\\kenrow-nobody", FileKind::kPipe},
        {L"\\\\.\\PIPE\\kenrow-nobody", FileKind::kPipe},
        {L"\\\\kenrow-host\\pipe\\kenrow-nobody", FileKind::kPipe},
        {L"\\\\?\\UNC\\kenrow-host\\pipe\\kenrow-nobody", FileKind::kPipe},
        {L"\\\\.\\mailslot\\kenrow-nobody", FileKind::kPipe},
        {L"\\\\kenrow-host\\mailslot\\kenrow-nobody", FileKind::kPipe},
        // The kernel's spellings of the same pipes, and of the device
        // namespace they are in.
        {L"\\??\\pipe\\kenrow-nobody", FileKind::kPipe},
        {L"\\??\\mailslot\\kenrow-nobody", FileKind::kPipe},
        {L"\\??\\UNC\\kenrow-host\\pipe\\kenrow-nobody", FileKind::kPipe},
        {L"\\\\.\\GLOBALROOT\\Device\\NamedPipe\\kenrow-nobody", FileKind::kPipe},
        {L"\\\\?\\GLOBALROOT\\Device\\NamedPipe\\kenrow-nobody", FileKind::kPipe},
        {L"\\\\?\\globalroot\\device\\namedpipe\\kenrow-nobody", FileKind::kPipe},
        {L"\\\\?\\GLOBALROOT\\Device\\Mailslot\\kenrow-nobody", FileKind::kPipe},
        {L"\\\\?\\GLOBALROOT\\??\\pipe\\kenrow-nobody", FileKind::kPipe},
        {L"\\\\?\\GLOBALROOT\\GLOBAL??\\pipe\\kenrow-nobody", FileKind::kPipe},
        {L"\\\\?\\GLOBALROOT\\DosDevices\\pipe\\kenrow-nobody", FileKind::kPipe},
        {L"\\\\?\\GLOBALROOT\\??\\UNC\\kenrow-host\\mailslot\\kenrow-nobody", FileKind::kPipe},
        {L"\\\\.\\Global\\pipe\\kenrow-nobody", FileKind::kPipe},
        {L"\\??\\GLOBALROOT\\Device\\NamedPipe\\kenrow-nobody", FileKind::kPipe},
        {L"\\\\?\\GLOBALROOT\\??\\GLOBALROOT\\GLOBAL??\\Global\\pipe\\kenrow-nobody",
         FileKind::kPipe},
        {L"\\??\\COM1", FileKind::kOtherDevice},
        {L"\\\\?\\GLOBALROOT\\??\\COM1", FileKind::kOtherDevice},
        {L"\\??\\C:", FileKind::kOtherDevice},
        {L"\\??\\NUL", FileKind::kNullDevice},
        {L"\\??\\CONOUT$", FileKind::kTerminal},
        // Any other object in the kernel's namespace is no file, and is
        // refused by name: opened, none of these would say kOtherDevice.
        {L"\\\\?\\GLOBALROOT\\Device\\kenrow-nothing\\x.wav", FileKind::kOtherDevice},
        {L"\\\\?\\GLOBALROOT\\Device\\Null", FileKind::kOtherDevice},
        {L"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume1", FileKind::kOtherDevice},
        {L"\\\\?\\GLOBALROOT\\Device\\HarddiskVolumeX\\x.wav", FileKind::kOtherDevice},
        {L"\\\\?\\GLOBALROOT\\BaseNamedObjects\\x.wav", FileKind::kOtherDevice},
        {L"\\\\?\\GLOBALROOT\\", FileKind::kOtherDevice},
        {L"\\\\?\\GLOBALROOT", FileKind::kOtherDevice},
        {L"\\??\\kenrow-nothing\\x.wav", FileKind::kOtherDevice},
        {L"\\\\.\\COM1\\x.wav", FileKind::kOtherDevice},
        {L"COM1", FileKind::kOtherDevice},
        {L"com5", FileKind::kOtherDevice},
        {L"AUX", FileKind::kOtherDevice},
        {L"PRN", FileKind::kOtherDevice},
        {L"LPT1", FileKind::kOtherDevice},
        {L"sub\\COM1", FileKind::kOtherDevice},
        {L"\\\\.\\COM1", FileKind::kOtherDevice},
        {L"\\\\.\\C:", FileKind::kOtherDevice},
        {L"\\\\.\\PhysicalDrive0", FileKind::kOtherDevice},
        {L"NUL", FileKind::kNullDevice},
        {L"CON", FileKind::kTerminal},
        {L"CONOUT$", FileKind::kTerminal},
        {L"CONIN$", FileKind::kTerminal},
        {L"kenrow-missing.wav", FileKind::kMissing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::filesystem::path(c.name).string());
        EXPECT_EQ(pathFacts(FilePath{"name", c.name}).kind, c.kind);
    }
}

// A file's name in any spelling is still asked of the system.
TEST(NamedOutput, FileNamesInTheDeviceNamespaceAreFiles) {
    std::filesystem::path dir = fixture::scratchDir();
    fixture::writeFile(dir / "file.wav", "x");
    std::wstring full = std::filesystem::absolute(dir / "file.wav").wstring();
    std::replace(full.begin(), full.end(), L'/', L'\\');
    std::wstring missing = full.substr(0, full.size() - 8) + L"missing.wav";
    for (const wchar_t* prefix : {L"", L"\\\\?\\", L"\\\\.\\", L"\\??\\"}) {
        std::wstring name = prefix + full;
        SCOPED_TRACE(std::filesystem::path(name).string());
        EXPECT_EQ(pathFacts(FilePath{"name", name.c_str()}).kind, FileKind::kDisk);
        name = prefix + missing;
        EXPECT_EQ(pathFacts(FilePath{"name", name.c_str()}).kind, FileKind::kMissing);
    }
    // The same drive through the kernel's namespace, and a volume's file
    // system named there (a partition's, a shadow copy's), are asked of the
    // system like any file's name. Wine's namespace holds none of these
    // links to its drives, and finds no file there: never a device or pipe.
    bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    std::vector<std::wstring> names;
    for (const wchar_t* prefix :
         {L"\\\\?\\GLOBALROOT\\??\\", L"\\\\.\\GLOBALROOT\\??\\", L"\\\\?\\GLOBALROOT\\GLOBAL??\\",
          L"\\\\?\\GLOBALROOT\\DosDevices\\", L"\\\\?\\Global\\", L"\\??\\GLOBALROOT\\??\\"}) {
        names.push_back(prefix + full);
    }
    names.push_back(L"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume1\\kenrow-missing.wav");
    names.push_back(L"\\\\.\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy12\\kenrow\\x.wav");
    names.push_back(L"\\??\\HarddiskVolume3\\kenrow-missing.wav");
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(std::filesystem::path(names[i]).string());
        FileKind kind = pathFacts(FilePath{"name", names[i].c_str()}).kind;
        if (i < names.size() - 3 && !wine) {
            EXPECT_EQ(kind, FileKind::kDisk);
        } else {
            EXPECT_TRUE(kind == FileKind::kMissing || kind == FileKind::kUnknown ||
                        kind == FileKind::kDisk)
                << static_cast<int>(kind);
        }
    }
}

#endif

}  // namespace
