// The pieces a Windows console is written in: a name of any UTF-16 units, as
// long as a command line allows, lone surrogates and all, cut to the
// console writer's buffer without a unit written outside it and without a
// pair split; a line of UTF-8 text cut to the conversion's buffer between
// characters. Plain computations, so the cases run on every system, and
// under the sanitizers: each piece goes to a buffer of exactly the writer's
// size, on the heap, where a unit past its end is caught.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/terminal.h"

namespace {

// Units held in wchar_t as the console writer holds them (16 bits on
// Windows, wider elsewhere: a unit's value is the same).
std::wstring units(size_t count, wchar_t unit) {
    return std::wstring(count, unit);
}

const wchar_t kHigh = static_cast<wchar_t>(0xD800);
const wchar_t kLow = static_cast<wchar_t>(0xDC00);
const std::wstring kPair = {static_cast<wchar_t>(0xD83C), static_cast<wchar_t>(0xDFB5)};

std::wstring repeated(const std::wstring& part, size_t times) {
    std::wstring whole;
    for (size_t i = 0; i < times; ++i) {
        whole += part;
    }
    return whole;
}

bool isHigh(wchar_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

std::string describe(const std::wstring& text) {
    return std::to_string(text.size()) + " units";
}

TEST(ConsoleNamePieces, AnyUnitsFitTheBufferAndShowAsTheyShould) {
    struct Case {
        const char* what;
        std::wstring name;
        std::wstring shown;
    };
    const Case cases[] = {
        {"one high surrogate", units(1, kHigh), L"?"},
        {"one low surrogate", units(1, kLow), L"?"},
        {"a low then a high", std::wstring{kLow, kHigh}, L"??"},
        {"254 units then a run of highs", units(254, L'a') + units(16, kHigh) + L".wav",
         units(254, L'a') + units(16, L'?') + L".wav"},
        {"255 highs", units(255, kHigh), units(255, L'?')},
        {"256 highs", units(256, kHigh), units(256, L'?')},
        {"300 highs then .wav", units(300, kHigh) + L".wav", units(300, L'?') + L".wav"},
        {"2,304 highs", units(2304, kHigh), units(2304, L'?')},
        {"32,000 highs", units(32000, kHigh), units(32000, L'?')},
        {"32,000 lows", units(32000, kLow), units(32000, L'?')},
        {"32,767 units, highs at the start", units(32000, kHigh) + units(767, L'b'),
         units(32000, L'?') + units(767, L'b')},
        {"highs in the middle", L"a" + units(300, kHigh) + L"b", L"a" + units(300, L'?') + L"b"},
        {"a high at the end", L"tone.wav" + units(1, kHigh), L"tone.wav?"},
        {"a low at the start", units(1, kLow) + L"tone.wav", L"?tone.wav"},
        {"a run of highs before a pair", units(300, kHigh) + kPair + L"x",
         units(300, L'?') + kPair + L"x"},
        {"a pair at the buffer's end", units(254, L'a') + kPair + L"b",
         units(254, L'a') + kPair + L"b"},
        {"a pair across the buffer's edge", units(255, L'a') + kPair + L"b",
         units(255, L'a') + kPair + L"b"},
        {"pairs all along", repeated(kPair, 1000), repeated(kPair, 1000)},
        {"controls",
         L"a\x1b]0;x\x07\x202E"
         L"b",
         L"a?]0;x??b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", " + describe(c.name));
        std::wstring shown;
        const wchar_t* name = c.name.c_str();
        auto buffer = std::make_unique<wchar_t[]>(kConsolePieceUnits);
        for (size_t count;
             (count = consoleNamePiece(&name, buffer.get(), kConsolePieceUnits)) > 0;) {
            ASSERT_LE(count, kConsolePieceUnits);
            // A piece never ends on the first half of a pair: every high
            // surrogate it holds is a pair's, and the pair is whole.
            EXPECT_FALSE(isHigh(buffer[count - 1]));
            shown.append(buffer.get(), count);
            ASSERT_LE(shown.size(), c.name.size());
        }
        EXPECT_EQ(name, c.name.c_str() + c.name.size());
        EXPECT_TRUE(shown == c.shown);
    }
}

TEST(ConsoleTextPieces, LinesAreCutBetweenCharacters) {
    const std::string kana = "\xe3\x81\x82";       // one unit, three bytes
    const std::string emoji = "\xf0\x9f\x8e\xb5";  // two units, four bytes
    struct Case {
        const char* what;
        std::string text;
        size_t first;  // the first piece's bytes, for 1,024 units
    };
    const Case cases[] = {
        {"a short line", "tone.wav", 8},
        {"ASCII exactly the buffer", std::string(1024, 'a'), 1024},
        {"ASCII past the buffer", std::string(3000, 'a'), 1024},
        {"kana across the cut",
         std::string(2, 'a') +
             [&] {
                 std::string s;
                 for (int i = 0; i < 400; ++i) {
                     s += kana;
                 }
                 return s;
             }(),
         2 + 3 * 340},
        {"an emoji across the cut", std::string(1022, 'a') + emoji + "b", 1022},
        {"an emoji ending at the cut", std::string(1020, 'a') + emoji + "b", 1024},
        {"stray continuation bytes at the cut", std::string(1020, 'a') + std::string(8, '\x80'),
         1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(utf8PieceLength(c.text.data(), c.text.size(), 1024), c.first);
        // The whole line goes in pieces of at most 1,024 bytes, none empty.
        size_t done = 0;
        while (done < c.text.size()) {
            size_t piece = utf8PieceLength(c.text.data() + done, c.text.size() - done, 1024);
            ASSERT_GT(piece, 0u);
            ASSERT_LE(piece, 1024u);
            done += piece;
        }
        EXPECT_EQ(done, c.text.size());
    }
}

}  // namespace
