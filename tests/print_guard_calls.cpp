// Calls of reportPrint and errorPrint for the test of the compile-time check
// of their formats (print_guard_check.cmake). Built with no case named, it
// holds the right calls, which must compile; each named case is one wrong
// call, which must stop the compile with the check's own message.
#include <cstdint>

#include "console/console.h"

// Each wrong case uses only some of the parameters; no other complaint may
// stand beside the check's.
void printGuardCalls([[maybe_unused]] const FilePath& input,
                     [[maybe_unused]] const FilePath& output, [[maybe_unused]] const char* id,
                     [[maybe_unused]] long size, [[maybe_unused]] uint32_t sampleRate,
                     [[maybe_unused]] uint16_t formatTag) {
#if defined(KENROW_PRINT_GUARD_TEXT_FOR_PATH)
    errorPrint(KENROW_TEXT("%s をオープンできません.\n"), "out.wav");
#elif defined(KENROW_PRINT_GUARD_PATH_FOR_LONG)
    errorPrint(KENROW_TEXT(" %ld で読み込み失敗.\n"), &input);
#elif defined(KENROW_PRINT_GUARD_TEXT_FOR_SECOND_PATH)
    reportPrint(KENROW_TEXT("\n%s を %sへ変換しました.\n"), &input, "out.wav");
#elif defined(KENROW_PRINT_GUARD_NARROW_FOR_LONG)
    reportPrint(KENROW_TEXT("     サンプリング周波数: %lu [Hz]\n"), sampleRate);
#elif defined(KENROW_PRINT_GUARD_WRONG_ORDER)
    reportPrint(KENROW_TEXT("\"%c%c%c%c\"の長さ: %ld [bytes]\n\n"), size, id[0], id[1], id[2],
                id[3]);
#elif defined(KENROW_PRINT_GUARD_TOO_FEW)
    reportPrint(KENROW_TEXT("\n%s を %sへ変換しました.\n"), &input);
#elif defined(KENROW_PRINT_GUARD_TOO_MANY)
    errorPrint(KENROW_TEXT("'data' が無い.\n"), &input);
#elif defined(KENROW_PRINT_GUARD_FIELD_PAST_THE_BUFFER)
    reportPrint(KENROW_TEXT("\"data\" の長さ: %21ld [bytes]\n"), size);
#elif defined(KENROW_PRINT_GUARD_UNKNOWN_CONVERSION)
    reportPrint(KENROW_TEXT("このwavファイルの形式は %04x です．\n"), unsigned{formatTag});
#else
    errorPrint(KENROW_TEXT("%s をオープンできません.\n"), &output);
    errorPrint(KENROW_TEXT(" %ld で読み込み失敗.\n"), size);
    reportPrint(KENROW_TEXT("\n%s を %sへ変換しました.\n"), &input, &output);
    reportPrint(KENROW_TEXT("     サンプリング周波数: %lu [Hz]\n"),
                static_cast<unsigned long>(sampleRate));
    reportPrint(KENROW_TEXT("\"%c%c%c%c\"の長さ: %ld [bytes]\n\n"), id[0], id[1], id[2], id[3],
                size);
    errorPrint(KENROW_TEXT("'data' が無い.\n"));
    reportPrint(KENROW_TEXT("このwavファイルの形式は %04X です．\n"), unsigned{formatTag});
    reportPrint(KENROW_TEXT("%d%%\n"), int{formatTag});
#endif
}
