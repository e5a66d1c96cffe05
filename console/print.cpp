#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "platform/standard_streams.h"
#include "platform/terminal.h"

namespace {

// Until consoleInit decides otherwise, both streams get the build's bytes.
StreamTreatment outputTreatment{};
StreamTreatment errorTreatment{};
// What the texts are written through (standardStreamWriter): the standard
// streams themselves until then.
std::FILE* outputStream = nullptr;
std::FILE* errorStream = nullptr;

std::FILE* reportFile() {
    return outputStream != nullptr ? outputStream : stdout;
}

std::FILE* errorFile() {
    return errorStream != nullptr ? errorStream : stderr;
}

struct Sink {
    std::FILE* file;
    const StreamTreatment* treatment;
};

void textWrite(const Sink& sink, const char* text, size_t length) {
    if (sink.treatment->screenWriter != nullptr) {
        screenTextWrite(*sink.treatment, sink.file, text, length);
        return;
    }
    std::fwrite(text, 1, length, sink.file);
}

// A name goes to a screen as its characters, none of them a control (the
// platform's writer masks them), and to any other stream in the bytes it was
// given.
void pathWrite(const Sink& sink, const FilePath& path) {
    if (screenNameWrite(*sink.treatment, sink.file, path)) {
        return;
    }
    std::fwrite(path.shown, 1, std::strlen(path.shown), sink.file);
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

        char number[kFormatWidthMax + 2];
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
        if (numberLength > 0 && static_cast<size_t>(numberLength) < sizeof number) {
            textWrite(sink, number, static_cast<size_t>(numberLength));
        }
    }
}

// The first error met writing standard output, kept for the check at the end:
// by then errno says nothing of it.
int reportWriteError = 0;

void reportErrorNote() {
    if (reportWriteError == 0 && std::ferror(reportFile()) != 0) {
        reportWriteError = errno != 0 ? errno : EIO;
    }
}

}  // namespace

void consoleInit() {
    outputStream = standardStreamWriter(1);
    errorStream = standardStreamWriter(2);
    outputTreatment = streamTreatmentOf(1);
    errorTreatment = streamTreatmentOf(2);
}

void reportPrintUnchecked(ConsoleText format, ...) {
    va_list args;
    va_start(args, format);
    formatWrite(Sink{reportFile(), &outputTreatment}, format, args);
    va_end(args);
    reportErrorNote();
}

void errorPrintUnchecked(ConsoleText format, ...) {
    std::fflush(reportFile());
    reportErrorNote();
    va_list args;
    va_start(args, format);
    formatWrite(Sink{errorFile(), &errorTreatment}, format, args);
    va_end(args);
}

int reportFinish() {
    std::fflush(reportFile());
    reportErrorNote();
    // A reader that has gone took nothing it wanted: the report is dropped,
    // and the conversion stands.
    if (reportWriteError == 0 || writeFailedForGoneReader(reportWriteError)) {
        return 0;
    }
    return -1;
}
