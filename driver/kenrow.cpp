#include "driver/kenrow.h"

#include <cstdio>
#include <cstring>
#include <cwchar>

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
int kenrowRunOnPaths(const FilePath& inputPath, const FilePath& outputPath, bool dither) {
    InputStream stream;
    InputDescription input;
    int result = wavHeaderRead(inputPath, &stream, &input);
    if (result == 0 && input.bitsPerSample != 16) {
        errorPrint(KENROW_TEXT("サンプリングビット数は16ビットでなければなりません\n"));
        result = -1;
    } else if (result == 0) {
        result = wavFileConvert(&stream, outputPath, input, dither);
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

// `kenrow --dither <input> <output>`: the one option, exactly this first of
// exactly three arguments. Any other command line is what it was: two
// arguments are the two names, whatever they begin with.
#ifdef _WIN32
bool isDitherOption(const wchar_t* argument) {
    return std::wcscmp(argument, L"--dither") == 0;
}
#else
bool isDitherOption(const char* argument) {
    return std::strcmp(argument, "--dither") == 0;
}
#endif

// `kenrow --dither <name>`: the option with one name, which prints the usage.
// Yet two arguments have always been two names, whatever they begin with, and
// a file named "--dither" still converts as before; without one, that command
// line could only fail to open it.
bool noFileNamedOption() {
#ifdef _WIN32
    const FilePath name{"--dither", L"--dither"};
#else
    const FilePath name{"--dither"};
#endif
    return pathFacts(name).kind == FileKind::kMissing;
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
    bool dither = argc == 4 && isDitherOption(argv[1]);
    if ((argc != 3 && !dither) || (argc == 3 && isDitherOption(argv[1]) && noFileNamedOption())) {
        printUsage();
    } else {
        int first = dither ? 2 : 1;
#ifdef _WIN32
        status = kenrowRunOnPaths(filePathFromWide(argv[first], shownInput),
                                  filePathFromWide(argv[first + 1], shownOutput), dither);
#else
        status = kenrowRunOnPaths(FilePath{argv[first]}, FilePath{argv[first + 1]}, dither);
#endif
    }
    // A report that did not reach its reader whole is a failure, even after
    // a conversion; one that nobody reads any more is not.
    if (reportFinish() != 0) {
        status = -1;
    }
    return status;
}
