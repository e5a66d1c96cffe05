#include "driver/kenrow.h"

#include <cstdio>

#include "console/console.h"
#include "console/path.h"
#include "convert/file_convert.h"
#include "driver/usage.h"
#include "wave/header_read.h"
#include "wave/input_stream.h"

namespace {

int kenrowConvert(const FilePath& inputPath, const FilePath& outputPath) {
    // One open input from the first header byte to the last sample: a pipe
    // can be read only once.
    InputStream stream;
    InputDescription input;
    if (wavHeaderRead(inputPath, &stream, &input) != 0) {
        return -1;
    }
    int result = -1;
    if (input.bitsPerSample != 16) {
        errorPrint(KENROW_TEXT("サンプリングビット数は16ビットでなければなりません\n"));
    } else {
        result = wavFileConvert(&stream, outputPath, input);
    }
    // After a conversion, a producer may still be writing chunks after the
    // samples: it must not die of a broken pipe. After a refusal there is no
    // reason to wait for it.
    if (result == 0) {
        inputDrain(&stream);
    }
    inputClose(&stream);
    if (result != 0) {
        return -1;
    }
    reportPrint(KENROW_TEXT("\n%s を %sへ変換しました.\n"), &inputPath, &outputPath);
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
    // Who reads each stream, a person or a program, does not change during
    // the run: it is decided once, before the first text.
    consoleInit();
    // No options: any two arguments are the input and output paths.
    if (argc != 3) {
        printUsage();
        return -1;
    }
#ifdef _WIN32
    return kenrowConvert(filePathFromWide(argv[1], shownInput),
                         filePathFromWide(argv[2], shownOutput));
#else
    return kenrowConvert(FilePath{argv[1]}, FilePath{argv[2]});
#endif
}
