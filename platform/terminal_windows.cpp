#include <windows.h>

#include <cstring>

#include "platform/standard_streams.h"
#include "platform/terminal.h"

namespace {

// Writes UTF-8 text to a console as UTF-16, one line at a time (no line of
// ours comes near the buffer's size), with the CR LF a console expects.
void consoleTextWrite(HANDLE console, const char* text, size_t length) {
    DWORD written = 0;
    while (length > 0) {
        const char* newline = static_cast<const char*>(std::memchr(text, '\n', length));
        size_t lineLength = newline != nullptr ? static_cast<size_t>(newline - text) : length;
        wchar_t wide[1024];
        int units = lineLength == 0
                        ? 0
                        : MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(lineLength), wide,
                                              sizeof wide / sizeof wide[0]);
        if (units > 0) {
            WriteConsoleW(console, wide, static_cast<DWORD>(units), &written, nullptr);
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
// page can spell, with each unit that would steer the console as '?' (every
// such character is one UTF-16 unit). A surrogate pair stays within one call.
void consoleNameWrite(HANDLE console, const wchar_t* name) {
    DWORD written = 0;
    wchar_t shown[256];
    size_t count = 0;
    for (; *name != L'\0'; ++name) {
        shown[count++] = characterSteersScreen(static_cast<char32_t>(*name)) ? L'?' : *name;
        bool highSurrogate = *name >= 0xD800 && *name <= 0xDBFF;
        if (count >= sizeof shown / sizeof shown[0] - 1 && !highSurrogate) {
            WriteConsoleW(console, shown, static_cast<DWORD>(count), &written, nullptr);
            count = 0;
        }
    }
    if (count > 0) {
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
