// Windows only: file names that the ANSI code page cannot spell. The command
// is started through CreateProcessW and the files are made and read through
// the wide functions, so nothing on the test's side loses a character. The
// echoed names are computed here with WideCharToMultiByte, as Windows spells
// them in the ANSI code page, never written out by hand.
#include <direct.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/names.h"
#include "support/run.h"
#include "support/texts.h"

namespace {

const std::string kSamples = fixture::samples16({700, -700, 32767, -32768, 9, -9, 256, -257});

struct WideName {
    const char* what;
    std::wstring stem;  // the file is stem + ".wav", the output stem + "-8bit.wav"
};

void PrintTo(const WideName& c, std::ostream* os) {
    *os << c.what;
}

const std::vector<WideName> kNames = {
    {"Accented", L"caf\u00e9"},                // café: best fit "cafe"
    {"EmojiAndKanji", L"\U0001F3B5\u97f3"},    // 🎵音: a surrogate pair, then 音
    {"WaveDash", L"a\u301cb"},                 // a〜b: U+301C, which code page 932 lacks
    {"SimplifiedChinese", L"\u5f55\u97f3"},    // 录音: 录 is not in code page 932
    {"ShiftJisKanjiWith5C", L"\u30bd\u8868"},  // ソ表: spelled by the code page
};

class WideNames : public testing::TestWithParam<WideName> {
  protected:
    void SetUp() override {
        dir = fixture::scratchDir();
        input = fixture::canonical16(kSamples, 32000);
    }

    std::wstring at(const std::wstring& name) const { return dir.wstring() + L"\\" + name; }

    std::string report(const std::wstring& name) const {
        return texts::canonicalReport(names::ansiOf(name), 32000, 16,
                                      static_cast<int32_t>(kSamples.size()));
    }

    std::string expectedOutput() const {
        return fixture::outputHeader(32000, 8) + fixture::narrowed(kSamples, 4);
    }

    std::filesystem::path dir;
    std::string input;
};

TEST_P(WideNames, ConvertsUnderItsNameAsInputAndOutput) {
    const std::wstring inName = GetParam().stem + L".wav";
    const std::wstring outName = GetParam().stem + L"-8bit.wav";
    names::writeFile(at(inName), input);

    run::Result result = run::kenrowWide({inName, outName}, dir);

    EXPECT_EQ(result.out, run::text(report(inName) + texts::converted(names::ansiOf(inName),
                                                                      names::ansiOf(outName))));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(names::readFile(at(outName)), expectedOutput());
    EXPECT_EQ(names::readFile(at(inName)), input);
}

// Opening the output empties it, so the input must be recognised under
// another spelling of its name, compared by the file the names open.
TEST_P(WideNames, SameFileUnderAnotherSpellingIsRefused) {
    const std::wstring inName = GetParam().stem + L".wav";
    names::writeFile(at(inName), input);

    run::Result result = run::kenrowWide({inName, L".\\" + inName}, dir);

    EXPECT_EQ(result.out, run::text(report(inName)));
    EXPECT_EQ(result.err, run::text(texts::sameFile()));
    EXPECT_EQ(result.status, run::kFailureStatus);
    EXPECT_EQ(names::readFile(at(inName)), input);
}

TEST_P(WideNames, MissingInputIsNamedInItsMessage) {
    const std::wstring inName = GetParam().stem + L".wav";

    run::Result result = run::kenrowWide({inName, L"out.wav"}, dir);

    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, run::text(texts::cannotOpenInput(names::ansiOf(inName))));
    EXPECT_EQ(result.status, run::kFailureStatus);
    EXPECT_FALSE(names::exists(at(L"out.wav")));
}

INSTANTIATE_TEST_SUITE_P(Names, WideNames, testing::ValuesIn(kNames),
                         [](const testing::TestParamInfo<WideName>& info) {
                             return std::string(info.param.what);
                         });

// A name that code page 932 can spell must echo as exactly the bytes a narrow
// program was handed, 0x5C trail bytes included: the report's bytes do not
// change for the names users had before.
TEST(WideNamesEcho, CodePage932NamesEchoTheirOwnBytes) {
    std::string why;
    if (!names::shiftJisNamesWork(&why)) {
        GTEST_SKIP() << why;
    }
    EXPECT_EQ(names::ansiOf(L"\u30bd\u8868\u80fd"), "\x83\x5c\x95\x5c\x94\x5c");  // ソ表能
}

// Paths past the old limit of 260 characters, for the input and the output:
// the executable declares itself long-path aware.
TEST(WideNamesLongPath, InputAndOutputBeyond260Characters) {
    const std::filesystem::path dir = fixture::scratchDir();
    // The test reaches its files through the \\?\ form, which has no length
    // limit whatever the system's settings; the command gets plain paths.
    // std::filesystem cannot walk paths this long with this runtime, so the
    // test removes what it made itself, before scratchDir() would next try.
    const std::wstring root = L"\\\\?\\" + dir.wstring() + L"\\";
    std::vector<std::wstring> folders;
    std::wstring relative;
    for (wchar_t letter : {L'a', L'b', L'c'}) {
        relative += std::wstring(100, letter);
        folders.push_back(relative);
        names::makeFolder(root + relative);
        relative += L"\\";
    }
    const std::wstring inName = relative + L"\u5f55\u97f3.wav";
    const std::wstring outName = relative + L"caf\u00e9-8bit.wav";
    ASSERT_GT(inName.size(), 260u);
    ASSERT_GT(outName.size(), 260u);
    const std::string input = fixture::canonical16(kSamples, 32000);
    names::writeFile(root + inName, input);

    run::Result result = run::kenrowWide({inName, outName}, dir);

    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(names::readFile(root + outName),
              fixture::outputHeader(32000, 8) + fixture::narrowed(kSamples, 4));
    EXPECT_EQ(names::readFile(root + inName), input);

    _wremove((root + inName).c_str());
    _wremove((root + outName).c_str());
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
        _wrmdir((root + *folder).c_str());
    }
}

}  // namespace
