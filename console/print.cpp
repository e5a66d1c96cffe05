#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "console/terminal.h"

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
// spelling depends on who reads the stream. The conversions are read as the
// compiler read them when it checked the call against the format.
void formatWrite(const Sink& sink, ConsoleText format, va_list args) {
    const char* text = sink.treatment->utf8 ? format.utf8 : format.bytes;
    for (;;) {
        const char* percent = std::strchr(text, '%');
        if (percent == nullptr) {
            textWrite(sink, text, std::strlen(text));
            return;
        }
        textWrite(sink, text, static_cast<size_t>(percent - text));

        FormatConversion conversion = formatConversionRead(percent);
        if (conversion.argument == FormatArgument::malformed) {
            // No checked call has one.
            return;
        }
        char directive[kFormatConversionMaxBytes + 1];
        std::memcpy(directive, percent, conversion.length);
        directive[conversion.length] = '\0';
        text = percent + conversion.length;

        char number[32];
        int numberLength = 0;
        switch (conversion.argument) {
            case FormatArgument::none:
                textWrite(sink, "%", 1);
                break;
            case FormatArgument::path:
                pathWrite(sink, *va_arg(args, const FilePath*));
                break;
            case FormatArgument::fileByte:
                fileByteWrite(sink, static_cast<unsigned char>(va_arg(args, int)));
                break;
            case FormatArgument::integer:
                numberLength = std::snprintf(number, sizeof number, directive, va_arg(args, int));
                break;
            case FormatArgument::unsignedInteger:
                numberLength =
                    std::snprintf(number, sizeof number, directive, va_arg(args, unsigned));
                break;
            case FormatArgument::longInteger:
                numberLength = std::snprintf(number, sizeof number, directive, va_arg(args, long));
                break;
            case FormatArgument::unsignedLong:
                numberLength =
                    std::snprintf(number, sizeof number, directive, va_arg(args, unsigned long));
                break;
            case FormatArgument::malformed:
                break;
        }
        if (numberLength > 0) {
            textWrite(sink, number, static_cast<size_t>(numberLength));
        }
    }
}

}  // namespace

void consoleInit() {
    outputTreatment = streamTreatmentOf(1);
    errorTreatment = streamTreatmentOf(2);
}

void reportPrintUnchecked(ConsoleText format, ...) {
    va_list args;
    va_start(args, format);
    formatWrite(Sink{stdout, &outputTreatment}, format, args);
    va_end(args);
}

void errorPrintUnchecked(ConsoleText format, ...) {
    std::fflush(stdout);
    va_list args;
    va_start(args, format);
    formatWrite(Sink{stderr, &errorTreatment}, format, args);
    va_end(args);
}
