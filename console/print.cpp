#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "console/terminal.h"
#include "platform/platform.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Until consoleInit decides otherwise, both streams get the build's bytes.
StreamTreatment outputTreatment{};
StreamTreatment errorTreatment{};

struct Sink {
    std::FILE* file;
    const StreamTreatment* treatment;
};

#ifdef _WIN32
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
#endif

void textWrite(const Sink& sink, const char* text, size_t length) {
#ifdef _WIN32
    if (sink.treatment->console != nullptr) {
        consoleTextWrite(sink.treatment->console, text, length);
        return;
    }
#endif
    std::fwrite(text, 1, length, sink.file);
}

void pathWrite(const Sink& sink, const FilePath& path) {
#ifdef _WIN32
    // A console shows the name as the command received it, whatever its code
    // page can spell.
    if (sink.treatment->console != nullptr) {
        DWORD written = 0;
        WriteConsoleW(sink.treatment->console, path.wide, static_cast<DWORD>(wcslen(path.wide)),
                      &written, nullptr);
        return;
    }
#endif
    textWrite(sink, path.shown, std::strlen(path.shown));
}

void fileByteWrite(const Sink& sink, unsigned char byte) {
    char shown = static_cast<char>(byte);
    if (sink.treatment->screen && (byte < 0x20 || byte > 0x7E)) {
        shown = '?';
    }
    textWrite(sink, &shown, 1);
}

// Walks the format, writing its text as it stands and each conversion as
// printf's own formatting gives it, except for paths and file bytes, whose
// spelling depends on who reads the stream. In Shift_JIS as in UTF-8 a '%'
// byte is always the character itself, never part of another.
void formatWrite(const Sink& sink, ConsoleText format, va_list args) {
    const char* text = sink.treatment->utf8 ? format.utf8 : format.bytes;
    for (;;) {
        const char* percent = std::strchr(text, '%');
        if (percent == nullptr) {
            textWrite(sink, text, std::strlen(text));
            return;
        }
        textWrite(sink, text, static_cast<size_t>(percent - text));

        // One conversion: flags and width, an optional 'l', the letter.
        char directive[16];
        size_t directiveLength = 1 + std::strspn(percent + 1, "-+ #0123456789");
        bool isLong = percent[directiveLength] == 'l';
        directiveLength += isLong ? 1 : 0;
        char conversion = percent[directiveLength];
        if (conversion == '\0' || directiveLength + 1 >= sizeof directive) {
            return;
        }
        ++directiveLength;
        std::memcpy(directive, percent, directiveLength);
        directive[directiveLength] = '\0';
        text = percent + directiveLength;

        char number[32];
        int numberLength = 0;
        switch (conversion) {
            case 's':
                pathWrite(sink, *va_arg(args, const FilePath*));
                break;
            case 'c':
                fileByteWrite(sink, static_cast<unsigned char>(va_arg(args, int)));
                break;
            case 'd':
                numberLength =
                    isLong ? std::snprintf(number, sizeof number, directive, va_arg(args, long))
                           : std::snprintf(number, sizeof number, directive, va_arg(args, int));
                break;
            case 'u':
            case 'X':
                numberLength = isLong ? std::snprintf(number, sizeof number, directive,
                                                      va_arg(args, unsigned long))
                                      : std::snprintf(number, sizeof number, directive,
                                                      va_arg(args, unsigned));
                break;
            default:
                textWrite(sink, "%", 1);
                break;
        }
        if (numberLength > 0) {
            textWrite(sink, number, static_cast<size_t>(numberLength));
        }
    }
}

// The first error met writing standard output, kept for the check at the end:
// by then errno says nothing of it.
int reportWriteError = 0;

void reportErrorNote() {
    if (reportWriteError == 0 && std::ferror(stdout) != 0) {
        reportWriteError = errno != 0 ? errno : EIO;
    }
}

}  // namespace

void consoleInit() {
    outputTreatment = streamTreatmentOf(1);
    errorTreatment = streamTreatmentOf(2);
}

void reportPrint(ConsoleText format, ...) {
    va_list args;
    va_start(args, format);
    formatWrite(Sink{stdout, &outputTreatment}, format, args);
    va_end(args);
    reportErrorNote();
}

void errorPrint(ConsoleText format, ...) {
    std::fflush(stdout);
    reportErrorNote();
    va_list args;
    va_start(args, format);
    formatWrite(Sink{stderr, &errorTreatment}, format, args);
    va_end(args);
}

int reportFinish() {
    std::fflush(stdout);
    reportErrorNote();
    // A reader that has gone took nothing it wanted: the report is dropped,
    // and the conversion stands.
    if (reportWriteError == 0 || writeFailedForGoneReader(reportWriteError)) {
        return 0;
    }
    errorPrint(KENROW_TEXT("標準出力に書き込めません.\n"));
    return -1;
}
