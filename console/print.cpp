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

#ifndef _WIN32
// Writes UTF-8 text in the terminal's own character set, each character the
// set lacks as '?'. The locales of the C library use no set with shift
// states, so each piece converts on its own and a '?' needs no reset first.
void convertedTextWrite(iconv_t converter, std::FILE* file, const char* text, size_t length) {
    char* in = const_cast<char*>(text);
    size_t inLeft = length;
    while (inLeft > 0) {
        char converted[256];
        char* out = converted;
        size_t outLeft = sizeof converted;
        size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
        std::fwrite(converted, 1, static_cast<size_t>(out - converted), file);
        if (result == static_cast<size_t>(-1) && errno != E2BIG) {
            // A character the set lacks: one '?', then on past its bytes.
            std::fputc('?', file);
            do {
                ++in;
                --inLeft;
            } while (inLeft > 0 && (static_cast<unsigned char>(*in) & 0xC0) == 0x80);
        }
    }
}
#endif

void textWrite(const Sink& sink, const char* text, size_t length) {
#ifdef _WIN32
    if (sink.treatment->console != nullptr) {
        consoleTextWrite(sink.treatment->console, text, length);
        return;
    }
#else
    if (sink.treatment->converter != nullptr) {
        convertedTextWrite(sink.treatment->converter, sink.file, text, length);
        return;
    }
#endif
    std::fwrite(text, 1, length, sink.file);
}

#ifdef _WIN32
// A UTF-16 unit a console would act on rather than show: C0, DEL and C1.
bool isControlUnit(wchar_t unit) {
    return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F);
}

// Writes a name to a console as the command received it, whatever its code
// page can spell, with each control unit as '?'. A surrogate pair stays
// within one call.
void consoleNameWrite(HANDLE console, const wchar_t* name) {
    DWORD written = 0;
    wchar_t shown[256];
    size_t count = 0;
    for (; *name != L'\0'; ++name) {
        shown[count++] = isControlUnit(*name) ? L'?' : *name;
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
#endif

// Which controls a name must not carry to a terminal: C0 and DEL in every
// set, and the C1 controls as the terminal's set spells them, if it does.
enum class C1Spelling {
    kNone,   // 0x80 to 0x9F are characters' bytes (EUC-JP's 0x8E and 0x8F,
             // Shift_JIS's lead bytes): they pass
    kUtf8,   // C2 80 to C2 9F
    kBytes,  // 0x80 to 0x9F themselves (ISO 8859)
};

C1Spelling c1SpellingOf(const StreamTreatment& treatment) {
#ifdef _WIN32
    // No Windows stream but a console (written in UTF-16) is a screen.
    (void)treatment;
    return C1Spelling::kNone;
#else
    if (treatment.c1Bytes) {
        return C1Spelling::kBytes;
    }
    return treatment.utf8 && treatment.converter == nullptr ? C1Spelling::kUtf8 : C1Spelling::kNone;
#endif
}

// The length of the control at the start of `name`, or 0. A byte that the
// set would not take passes: the terminal shows it as a character it cannot
// read, and acts on none.
size_t controlLength(const unsigned char* name, C1Spelling c1) {
    if (name[0] < 0x20 || name[0] == 0x7F) {
        return 1;
    }
    if (c1 == C1Spelling::kUtf8 && name[0] == 0xC2 && name[1] >= 0x80 && name[1] <= 0x9F) {
        return 2;
    }
    if (c1 == C1Spelling::kBytes && name[0] >= 0x80 && name[0] <= 0x9F) {
        return 1;
    }
    return 0;
}

// A name is written in the bytes it was given, never converted: the person
// typed it in the terminal's own set. On a screen each control in it shows as
// '?', so that a file's name cannot clear the screen or retitle the window.
void pathWrite(const Sink& sink, const FilePath& path) {
#ifdef _WIN32
    if (sink.treatment->console != nullptr) {
        consoleNameWrite(sink.treatment->console, path.wide);
        return;
    }
#endif
    C1Spelling c1 = c1SpellingOf(*sink.treatment);
    const char* run = path.shown;
    if (sink.treatment->screen) {
        const auto* name = reinterpret_cast<const unsigned char*>(path.shown);
        for (size_t i = 0; name[i] != '\0';) {
            size_t control = controlLength(name + i, c1);
            if (control == 0) {
                ++i;
                continue;
            }
            std::fwrite(run, 1, static_cast<size_t>(path.shown + i - run), sink.file);
            std::fputc('?', sink.file);
            i += control;
            run = path.shown + i;
        }
    }
    std::fwrite(run, 1, std::strlen(run), sink.file);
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

void reportPrintUnchecked(ConsoleText format, ...) {
    va_list args;
    va_start(args, format);
    formatWrite(Sink{stdout, &outputTreatment}, format, args);
    va_end(args);
    reportErrorNote();
}

void errorPrintUnchecked(ConsoleText format, ...) {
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
    return -1;
}
