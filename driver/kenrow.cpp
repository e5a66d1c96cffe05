#include "driver/kenrow.h"

#include <cstdio>

#include "console/console.h"
#include "convert/file_convert.h"
#include "driver/usage.h"
#include "platform/interrupt.h"
#include "platform/path.h"
#include "platform/platform.h"
#include "wave/header_read.h"
#include "wave/input_stream.h"

namespace {

// The whole command on its two paths: the report, the conversion and the
// closing line. The input is opened, read and closed here alone, on every
// path: one open stream from the first header byte to the last sample, since
// a pipe can be read only once.
int kenrowRunOnPaths(const FilePath& inputPath, const FilePath& outputPath) {
    InputStream stream;
    InputDescription input;
    int result = wavHeaderRead(inputPath, &stream, &input);
    if (result == 0 && input.bitsPerSample != 16) {
        errorPrint(KENROW_TEXT("サンプリングビット数は16ビットでなければなりません\n"));
        result = -1;
    } else if (result == 0) {
        result = wavFileConvert(&stream, outputPath, input);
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
    reportPrint(KENROW_TEXT("\n%s を %sへ変換しました.\n"), &inputPath, &outputPath);
    // A signal while the rest of a pipe was drained: the output is whole and
    // the closing line says so, but the command still ends as the signal
    // asked, so that a loop over files stops.
    interruptFinish();
    return 0;
}

#ifdef _WIN32
// The echoed spellings of the two names. Static: the program uses no heap of
// its own, and they are too large for a comfortable stack.
char shownInput[kShownPathBytes];
char shownOutput[kShownPathBytes];
#endif

}  // namespace

#ifdef _WIN32
int kenrowMain(int argc, wchar_t** argv) {
#else
int kenrowMain(int argc, char** argv) {
#endif
    // First of all: a closed standard stream gets the null device, so that
    // the output file cannot take its place.
    standardStreamsPrepare();
    // Who reads each stream, a person or a program, does not change during
    // the run: it is decided once, before the first text.
    consoleInit();
    int status = -1;
    if (argc != 3) {
        printUsage();
    } else {
#ifdef _WIN32
        status = kenrowRunOnPaths(filePathFromWide(argv[1], shownInput),
                                  filePathFromWide(argv[2], shownOutput));
#else
        status = kenrowRunOnPaths(FilePath{argv[1]}, FilePath{argv[2]});
#endif
    }
    // A report that did not reach its reader whole is a failure, even after
    // a conversion; one that nobody reads any more is not.
    if (reportFinish() != 0) {
        status = -1;
    }
    return status;
}
