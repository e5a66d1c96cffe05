#include "driver/report.h"

#include "console/console.h"

void reportPathPrint(const FilePath& inputPath) {
    reportPrint(KENROW_TEXT("\n%s :\n"), &inputPath);
}

void reportChunkPrint(const ChunkHeader& chunk) {
    long size = chunkSizeReported(chunk.chunkSize);
    if (fourCcIs(chunk.chunkId, "fmt ")) {
        reportPrint(KENROW_TEXT("\"fmt \"の長さ: %ld [bytes]\n\n"), size);
    } else if (fourCcIs(chunk.chunkId, "data")) {
        // The size as the file declares it, placeholder or not.
        reportPrint(KENROW_TEXT("\n\"data\" の長さ: %ld [bytes]\n"), size);
    } else {
        const char* id = chunk.chunkId.bytes;
        reportPrint(KENROW_TEXT("\"%c%c%c%c\"の長さ: %ld [bytes]\n\n"), id[0], id[1], id[2], id[3],
                    size);
    }
}

void reportFormatPrint(const WavFormat& format) {
    // Each label is padded so that its colon falls on the 24th byte of the
    // line in Shift_JIS, which lines the values up in a column.
    reportPrint(KENROW_TEXT("             データ形式: %u (1 = PCM)\n"), unsigned{format.formatTag});
    reportPrint(KENROW_TEXT("           チャンネル数: %u\n"), unsigned{format.channels});
    reportPrint(KENROW_TEXT("     サンプリング周波数: %lu [Hz]\n"),
                static_cast<unsigned long>(format.sampleRate));
    reportPrint(KENROW_TEXT("          バイト数 / 秒: %lu [bytes/sec]\n"),
                static_cast<unsigned long>(format.byteRate));
    reportPrint(KENROW_TEXT(" バイト数×チャンネル数: %u [bytes]\n"), unsigned{format.blockAlign});
    reportPrint(KENROW_TEXT("    ビット数 / サンプル: %u [bits/sample]\n"),
                unsigned{format.bitsPerSample});
}

void reportConvertedPrint(const FilePath& inputPath, const FilePath& outputPath) {
    reportPrint(KENROW_TEXT("\n%s を %sへ変換しました.\n"), &inputPath, &outputPath);
}

// The table: every failure of a run, in the order a run can meet them, with
// its one message and its stream.

void failurePrint(const HeaderFailure& failure, const FilePath& inputPath) {
    switch (failure.kind) {
        case HeaderFailureKind::kNone:
            return;
        case HeaderFailureKind::kStandardErrorIsInput:
            // Any message would be written into the input: the status alone
            // says why.
            return;
        case HeaderFailureKind::kStandardOutputIsInput:
            errorPrint(KENROW_TEXT("入力ファイルと標準出力が同じです.\n"));
            return;
        case HeaderFailureKind::kCannotOpen:
            errorPrint(KENROW_TEXT(" %sをオープンできません.\n"), &inputPath);
            return;
        case HeaderFailureKind::kReadFailed:
            errorPrint(KENROW_TEXT(" %ld で読み込み失敗.\n"), static_cast<long>(failure.position));
            return;
        case HeaderFailureKind::kNotRiff:
            errorPrint(KENROW_TEXT("'RIFF' フォーマットでない.\n"));
            return;
        case HeaderFailureKind::kNoWave:
            errorPrint(KENROW_TEXT("'WAVE' が無い.\n"));
            return;
        case HeaderFailureKind::kFormatCutShort:
            // The one failure without a word.
            return;
        // The format refusals go to standard output, beside the report they
        // explain.
        case HeaderFailureKind::kNotStereo:
            reportPrint(KENROW_TEXT("\nこのプログラムはステレオのファイルを対象とします.\n"));
            reportPrint(KENROW_TEXT("このwavファイルのチャンネル数は %d です．\n"),
                        static_cast<int>(failure.value));
            return;
        case HeaderFailureKind::kNotPcm:
            reportPrint(KENROW_TEXT("\nこのプログラムは無圧縮PCMのみを対象とします.\n"));
            reportPrint(KENROW_TEXT("このwavファイルの形式は %04X です．\n"),
                        static_cast<unsigned>(failure.value));
            return;
        case HeaderFailureKind::kNotEightOrSixteen:
            reportPrint(
                KENROW_TEXT("\nこのプログラムは8/16ビットサンプリングされたものを対象とします\n"));
            reportPrint(KENROW_TEXT("このwavファイルの bits/secは %d です．\n"),
                        static_cast<int>(failure.value));
            return;
        case HeaderFailureKind::kNoFormat:
            errorPrint(KENROW_TEXT("'fmt ' が無い.\n"));
            return;
        case HeaderFailureKind::kNoData:
            errorPrint(KENROW_TEXT("'data' が無い.\n"));
            return;
    }
}

void failurePrint(RunFailure failure) {
    switch (failure) {
        case RunFailure::kNot16Bits:
            errorPrint(KENROW_TEXT("サンプリングビット数は16ビットでなければなりません\n"));
            return;
        case RunFailure::kReportLost:
            errorPrint(KENROW_TEXT("標準出力に書き込めません.\n"));
            return;
    }
}

void leftoverPrint(const FilePath& leftover) {
    errorPrint(KENROW_TEXT("%s を削除できません.\n"), &leftover);
}

void failurePrint(ConvertFailure failure, const FilePath& outputPath) {
    switch (failure) {
        case ConvertFailure::kNone:
            return;
        case ConvertFailure::kSameFile:
            errorPrint(KENROW_TEXT("入力ファイルと出力ファイルが同じです.\n"));
            return;
        case ConvertFailure::kSameAsStandardOutput:
            errorPrint(KENROW_TEXT("出力ファイルと標準出力が同じです.\n"));
            return;
        case ConvertFailure::kOutputCannotOpen:
            errorPrint(KENROW_TEXT("%s をオープンできません.\n"), &outputPath);
            return;
        case ConvertFailure::kHeaderNotWritten:
            errorPrint(KENROW_TEXT("ヘッダを書き込めません: %s\n"), &outputPath);
            return;
        case ConvertFailure::kDataNotWritten:
            errorPrint(KENROW_TEXT("wavDataWriteでエラー発生.\n"));
            return;
        case ConvertFailure::kOutputTooLarge:
            errorPrint(KENROW_TEXT("出力ファイルが WAVE ファイルの最大の大きさを超えます.\n"));
            return;
        case ConvertFailure::kInterrupted:
            errorPrint(KENROW_TEXT("中断しました: %s は途中までの変換です.\n"), &outputPath);
            return;
        case ConvertFailure::kInterruptedBeforeOutput:
            // The command ends as the signal would have ended it.
            return;
        case ConvertFailure::kErrorsIntoOutput:
            // Standard error is the output's file, left as it was: the
            // status alone says it.
            return;
    }
}
