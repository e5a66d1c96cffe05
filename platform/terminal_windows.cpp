#include <windows.h>

#include <cstring>

#include "platform/standard_streams.h"
#include "platform/terminal.h"

namespace {

// Writes UTF-8 text to a console as UTF-16, with the CR LF a console
// expects at each line's end. A line longer than the buffer goes in pieces
// cut between characters: converted whole, it would not fit, and the
// conversion would give nothing at all.
void consoleTextWrite(HANDLE console, const char* text, size_t length) {
    DWORD written = 0;
    while (length > 0) {
        const char* newline = static_cast<const char*>(std::memchr(text, '\n', length));
        size_t lineLength = newline != nullptr ? static_cast<size_t>(newline - text) : length;
        const char* piece = text;
        for (size_t left = lineLength; left > 0;) {
            wchar_t wide[1024];
            size_t pieceLength = utf8PieceLength(piece, left, sizeof wide / sizeof wide[0]);
            int units = MultiByteToWideChar(CP_UTF8, 0, piece, static_cast<int>(pieceLength), wide,
                                            sizeof wide / sizeof wide[0]);
            if (units > 0) {
                WriteConsoleW(console, wide, static_cast<DWORD>(units), &written, nullptr);
            }
            piece += pieceLength;
            left -= pieceLength;
        }
        if (newline == nullptr) {
            return;
        }
        WriteConsoleW(console, L"\r\n", 2, &written, nullptr);
        text += lineLength + 1;
        length -= lineLength + 1;
    }
}

// Writes a name to a console as the command received it, whatever its code
// page can spell, in pieces that consoleNamePiece cuts: a name may be as long
// as a command line, and made of anything, lone surrogates included.
void consoleNameWrite(HANDLE console, const wchar_t* name) {
    DWORD written = 0;
    wchar_t shown[kConsolePieceUnits];
    for (;;) {
        size_t count = consoleNamePiece(&name, shown, sizeof shown / sizeof shown[0]);
        if (count == 0) {
            return;
        }
        WriteConsoleW(console, shown, static_cast<DWORD>(count), &written, nullptr);
    }
}
}  // namespace

StreamTreatment streamTreatmentOf(int descriptor) {
    // A console, and only a console, is a screen: a file, a pipe or NUL gets
    // bytes. The console's code page is left alone; changing it would outlive
    // the command and alter other programs' output in that window.
    if (!standardStreamIsTerminal(descriptor)) {
        return StreamTreatment{false, false, nullptr, nullptr};
    }
    HANDLE handle = GetStdHandle(descriptor == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    return StreamTreatment{true, true, handle, nullptr};
}

void screenTextWrite(const StreamTreatment& treatment, std::FILE*, const char* text,
                     size_t length) {
    consoleTextWrite(treatment.screenWriter, text, length);
}

bool screenNameWrite(const StreamTreatment& treatment, std::FILE*, const FilePath& path) {
    if (treatment.screenWriter == nullptr) {
        return false;
    }
    consoleNameWrite(treatment.screenWriter, path.wide);
    return true;
}
