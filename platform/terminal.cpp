#include "platform/terminal.h"

namespace {

bool highSurrogate(wchar_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool lowSurrogate(wchar_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

size_t consoleNamePiece(const wchar_t** name, wchar_t* shown, size_t capacity) {
    const wchar_t* at = *name;
    size_t count = 0;
    while (*at != L'\0' && count < capacity) {
        if (highSurrogate(at[0]) && lowSurrogate(at[1])) {
            // A pair that no longer fits starts the next piece: a console
            // given half of it shows a wrong character, not the name's.
            if (capacity - count < 2) {
                break;
            }
            shown[count++] = at[0];
            shown[count++] = at[1];
            at += 2;
            continue;
        }
        // A lone half is no character at all: a console would draw it as
        // anything, and a name typed with one would not show what it holds.
        bool shownAsIs = !highSurrogate(at[0]) && !lowSurrogate(at[0]) &&
                         !characterSteersScreen(static_cast<char32_t>(at[0]));
        shown[count++] = shownAsIs ? at[0] : L'?';
        ++at;
    }
    *name = at;
    return count;
}

size_t utf8PieceLength(const char* text, size_t length, size_t units) {
    if (length <= units) {
        return length;
    }
    // Back from the cut over the continuation bytes of the character it
    // falls in, at most three; past that they belong to no character, and
    // the cut may fall among them.
    size_t cut = units;
    for (size_t back = 0;
         back < 3 && cut > 1 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++back) {
        --cut;
    }
    return (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80 ? units : cut;
}
