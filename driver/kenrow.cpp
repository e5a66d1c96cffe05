#include "driver/kenrow.h"

#include <cstring>
#include <cwchar>

#include "console/console.h"
#include "convert/file_convert.h"
#include "driver/report.h"
#include "driver/usage.h"
#include "platform/file.h"
#include "platform/interrupt.h"
#include "platform/interrupt_input_end.h"
#include "platform/path.h"
#include "platform/standard_streams.h"
#include "wave/header_read.h"
#include "wave/input_stream.h"

namespace {

// Opens the input into `stream`, and refuses it, before a byte of the
// report, when it cannot be read or when standard output or error is its
// file. On Windows the input may have failed to open for that very reason
// (the stream's handle writes it), and is refused so all the same. Either
// way the stream is left for inputClose.
HeaderFailureKind inputOpenRefusal(const FilePath& inputPath, InputStream* stream) {
    int opened = inputOpen(inputPath, stream);
    if (inputIsStandardStream(stream, 2)) {
        return HeaderFailureKind::kStandardErrorIsInput;
    }
    if (inputIsStandardStream(stream, 1)) {
        return HeaderFailureKind::kStandardOutputIsInput;
    }
    return opened != 0 ? HeaderFailureKind::kCannotOpen : HeaderFailureKind::kNone;
}

// Reads the input's header, reporting each chunk and format record as the
// reader meets it, and hands back its description. Returns 0, or -1 after the
// failure's message.
int headerReport(InputStream* stream, const FilePath& inputPath, InputDescription* input) {
    HeaderReader reader = headerReaderStart(stream);
    for (;;) {
        HeaderStep step = wavHeaderRead(&reader);
        switch (step.kind) {
            case HeaderStepKind::kChunk:
                reportChunkPrint(step.chunk);
                break;
            case HeaderStepKind::kFormat:
                reportFormatPrint(step.format);
                break;
            case HeaderStepKind::kEnd:
                *input = step.description;
                return 0;
            case HeaderStepKind::kFailure:
                // A header cut short by an interrupt, or by the end of a
                // producer that the same Ctrl-C ended, is the interrupt's:
                // nothing to say, and the command ends as it asks.
                if (inputEndedByInterrupt(stream->file)) {
                    return -1;
                }
                failurePrint(step.failure, inputPath);
                return -1;
        }
    }
}

// The report, the bit-depth check and the conversion, on the open input.
// Returns 0, or -1 after the failure's message.
int inputConvert(InputStream* stream, const FilePath& inputPath, const FilePath& outputPath,
                 bool dither) {
    InputDescription input;
    if (headerReport(stream, inputPath, &input) != 0) {
        return -1;
    }
    // The reader lets 8 bits through: a later "fmt " chunk can replace an
    // earlier one, and only the last counts.
    if (input.bitsPerSample != 16) {
        failurePrint(RunFailure::kNot16Bits);
        return -1;
    }
    OutputLeftover leftover;
    ConvertFailure failure = wavFileConvert(stream, outputPath, input, dither, &leftover);
    if (failure != ConvertFailure::kNone) {
        failurePrint(failure, outputPath);
    }
    if (leftover.path[0] != '\0') {
        leftoverPrint(FilePath{leftover.path, nullptr});
    }
    return failure != ConvertFailure::kNone ? -1 : 0;
}

// The whole command on its two paths: the report, the conversion and the
// closing line. The input is opened, read and closed here alone, on every
// path: one open stream from the first header byte to the last sample, since
// a pipe can be read only once.
int kenrowRunOnPaths(const FilePath& inputPath, const FilePath& outputPath, bool dither) {
    InputStream stream;
    int result = -1;
    HeaderFailureKind refusal = inputOpenRefusal(inputPath, &stream);
    if (refusal != HeaderFailureKind::kNone) {
        failurePrint(HeaderFailure{refusal, 0, 0}, inputPath);
    } else {
        reportPathPrint(inputPath);
        result = inputConvert(&stream, inputPath, outputPath, dither);
    }
    // After a conversion, a producer may still be writing chunks after the
    // samples: it must not die of a broken pipe. After a refusal or an
    // interrupt there is no reason to wait for it.
    if (result == 0) {
        inputDrain(&stream);
    }
    inputClose(&stream);
    // An interrupted conversion has finished its file and said so: the
    // command now ends as the signal would have ended it.
    if (result != 0) {
        interruptFinish();
        return -1;
    }
    reportConvertedPrint(inputPath, outputPath);
    // A signal while the rest of a pipe was drained: the output is whole and
    // the closing line says so, but the command still ends as the signal
    // asked, so that a loop over files stops.
    interruptFinish();
    return 0;
}

// `kenrow --dither <input> <output>`: the one option, exactly this first of
// exactly three arguments. Compared in the spelling the system holds: on
// Windows a best-fit ANSI spelling of another name could read "--dither".
bool isDitherOption(const FilePath& argument) {
    return argument.wide != nullptr ? std::wcscmp(argument.wide, L"--dither") == 0
                                    : std::strcmp(argument.shown, "--dither") == 0;
}

// `kenrow --dither <name>`: the option with one name, which prints the usage.
// Yet two arguments have always been two names, whatever they begin with, and
// a file named "--dither" still converts as before; without one, that command
// line could only fail to open it.
bool isOptionWithOneName(int argc, const FilePath* paths) {
    return argc == 3 && isDitherOption(paths[0]) && pathFacts(paths[0]).kind == FileKind::kMissing;
}

}  // namespace

int kenrowMain(int argc, const FilePath* paths) {
    // First of all: a closed standard stream gets the null device, so that
    // the output file cannot take its place; and a report reader that goes
    // away must not end the command.
    standardStreamsPrepare();
    writeSignalsIgnore();
    // Who reads each stream, a person or a program, does not change during
    // the run: it is decided once, before the first text.
    consoleInit();
    int status = -1;
    bool dither = argc == 4 && isDitherOption(paths[0]);
    if ((argc != 3 && !dither) || isOptionWithOneName(argc, paths)) {
        printUsage();
    } else if (dither) {
        status = kenrowRunOnPaths(paths[1], paths[2], true);
    } else {
        status = kenrowRunOnPaths(paths[0], paths[1], false);
    }
    // A report that did not reach its reader whole is a failure, even after
    // a conversion; one that nobody reads any more is not.
    if (reportFinish() != 0) {
        failurePrint(RunFailure::kReportLost);
        status = -1;
    }
    return status;
}
