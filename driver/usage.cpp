/*
 * Prints the usage text, which kenrowMain shows for a wrong argument count before returning -1.
 */
#include "driver/usage.h"

#include "console/console.h"

void printUsage() {
    errorPrint(
        KENROW_TEXT("16ビットサンプルの wav ファイルを8ビットサンプルに変換します.\n"
                    "引数に <入力ファイル名> <出力ファイル名> を指定してください.\n"
                    "\n"
                    "例 : kenrow  foo.wav bar.wav\n"));
}
