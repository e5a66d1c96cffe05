#include "convert/file_convert.h"

#include <cstdio>

#include "console/console.h"
#include "convert/same_file.h"
#include "convert/sample_narrow.h"
#include "wave/header_write.h"
#include "wave/records.h"
#include "wave/stream.h"

namespace {

int64_t outputHeaderWrite(std::FILE* output, uint32_t dataSize, const InputDescription& input) {
    return wavHeaderWrite(output, dataSize, 2, input.sampleRate,
                          static_cast<uint16_t>(input.bitsPerSample / 2));
}

}  // namespace

int wavFileConvert(InputStream* inputStream, const FilePath& outputPath,
                   const InputDescription& input) {
    // Opening the output empties it: if it is the input under any name, the
    // samples would be gone before they are read.
    if (sameFile(*inputStream, outputPath)) {
        errorPrint(KENROW_TEXT("入力ファイルと出力ファイルが同じです.\n"));
        return -1;
    }
    // The report goes to standard output: written into the output as well, it
    // would overwrite the header and the first samples, or mix with them.
    if (sameAsStandardOutput(outputPath)) {
        errorPrint(KENROW_TEXT("出力ファイルと標準出力が同じです.\n"));
        return -1;
    }

    std::FILE* output = streamOpen(outputPath, "wb");
    if (output == nullptr) {
        errorPrint(KENROW_TEXT("%s をオープンできません.\n"), &outputPath);
        return -1;
    }

    // The header declares the most the declared size gives. Halving that
    // size instead would claim a byte too many when it is 4n + 2.
    uint32_t declared = narrowedDataSize(input.dataSize);
    if (outputHeaderWrite(output, declared, input) != kWavHeaderBytes) {
        errorPrint(KENROW_TEXT("ヘッダを書き込めません: %s\n"), &outputPath);
        std::fclose(output);
        return -1;
    }

    NarrowResult narrowed;
    if (wavDataWrite(inputStream, output, input.dataOffset, input.dataSize, &narrowed) != 0) {
        std::fclose(output);
        errorPrint(KENROW_TEXT("wavDataWriteでエラー発生.\n"));
        return -1;
    }
    // An input that ended sooner (a placeholder size from a writer streaming
    // into a pipe, a copy cut short) gave fewer samples than its header
    // promised: the header must state exactly what was written, so it is
    // written again now that the length is known.
    uint32_t written = narrowed.written;
    if (written != declared && (streamSeek(output, 0) != 0 ||
                                outputHeaderWrite(output, written, input) != kWavHeaderBytes)) {
        errorPrint(KENROW_TEXT("ヘッダを書き込めません: %s\n"), &outputPath);
        std::fclose(output);
        return -1;
    }
    // Samples beyond the largest WAVE file were left out: the output is a
    // valid file of what it could hold, but the conversion is not whole.
    if (narrowed.pastLargestFile) {
        if (std::fclose(output) != 0) {
            errorPrint(KENROW_TEXT("wavDataWriteでエラー発生.\n"));
        }
        errorPrint(KENROW_TEXT("出力ファイルが WAVE ファイルの最大の大きさを超えます.\n"));
        return -1;
    }
    // The last buffered bytes reach the file only when it is closed; a disk
    // that fills up then must not end in a reported success.
    if (std::fclose(output) != 0) {
        errorPrint(KENROW_TEXT("wavDataWriteでエラー発生.\n"));
        return -1;
    }
    return 0;
}
