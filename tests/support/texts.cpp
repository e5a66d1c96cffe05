// Compiled twice: in the build's encoding as `texts`, and in UTF-8 as
// `textsUtf8` (the build names the namespace).
#include <cstdint>
#include <string>

#ifndef KENROW_TEXTS_NAMESPACE
// When the build names no namespace, the texts go into `texts`, the spelling in the build's own
// encoding.
#define KENROW_TEXTS_NAMESPACE texts
#endif

namespace KENROW_TEXTS_NAMESPACE {

std::string usage() {
    return "16ビットサンプルの wav ファイルを8ビットサンプルに変換します.\n"
           "引数に <入力ファイル名> <出力ファイル名> を指定してください.\n"
           "\n"
           "例 : kenrow  foo.wav bar.wav\n";
}

// The path goes in byte for byte with no conversion or masking, so pathLine("a.wav") gives
// "\na.wav :\n"; tests that expect a masked name pass the masked form here.
std::string pathLine(const std::string& path) {
    return "\n" + path + " :\n";
}

// std::to_string prints the size in decimal, so a negative int32_t keeps its minus sign; the line
// ends in a blank line.
std::string fmtLine(int32_t size) {
    return "\"fmt \"の長さ: " + std::to_string(size) + " [bytes]\n\n";
}

std::string dataLine(int32_t size) {
    return "\n\"data\" の長さ: " + std::to_string(size) + " [bytes]\n";
}

// The identifier is quoted as given, control bytes included, so the screen expectation has to be
// built from an identifier that is already masked.
std::string otherChunkLine(const std::string& id, int32_t size) {
    return "\"" + id + "\"の長さ: " + std::to_string(size) + " [bytes]\n\n";
}

// The uint16_t fields widen to int before std::to_string, so each one prints as a plain decimal
// number, for example a tag of 1 prints "1".
std::string formatLines(uint16_t formatTag, uint16_t channels, uint32_t sampleRate,
                        uint32_t byteRate, uint16_t blockAlign, uint16_t bitsPerSample) {
    return "             データ形式: " + std::to_string(formatTag) + " (1 = PCM)\n" +
           "           チャンネル数: " + std::to_string(channels) + "\n" +
           "     サンプリング周波数: " + std::to_string(sampleRate) + " [Hz]\n" +
           "          バイト数 / 秒: " + std::to_string(byteRate) + " [bytes/sec]\n" +
           " バイト数×チャンネル数: " + std::to_string(blockAlign) + " [bytes]\n" +
           "    ビット数 / サンプル: " + std::to_string(bitsPerSample) + " [bits/sample]\n";
}

// The expected report for a two-channel PCM file whose "fmt " chunk is 16 bytes long, followed by
// its "data" line.
std::string canonicalReport(const std::string& path, uint32_t sampleRate, uint16_t bitsPerSample,
                            int32_t dataSize) {
    // Two channels times whole bytes per sample: 16 bits gives 2 * 2 = 4, 8 bits gives 2, and 12
    // bits rounds down to 2.
    uint16_t blockAlign = static_cast<uint16_t>(2 * (bitsPerSample / 8));
    // byteRate is worked out in unsigned 32-bit arithmetic as sampleRate * blockAlign: 44100 Hz at
    // 16 bits gives 176400.
    return pathLine(path) + fmtLine(16) +
           formatLines(1, 2, sampleRate, sampleRate * blockAlign, blockAlign, bitsPerSample) +
           dataLine(dataSize);
}

std::string notStereo(int channels) {
    return "\nこのプログラムはステレオのファイルを対象とします.\n"
           "このwavファイルのチャンネル数は " +
           std::to_string(channels) + " です．\n";
}

// The caller formats the tag as text; it is inserted unchanged.
std::string notPcm(const std::string& hexTag) {
    return "\nこのプログラムは無圧縮PCMのみを対象とします.\n"
           "このwavファイルの形式は " +
           hexTag + " です．\n";
}

std::string notEightOrSixteen(int bits) {
    return "\nこのプログラムは8/16ビットサンプリングされたものを対象とします\n"
           "このwavファイルの bits/secは " +
           std::to_string(bits) + " です．\n";
}

std::string not16Bits() {
    return "サンプリングビット数は16ビットでなければなりません\n";
}
std::string cannotOpenInput(const std::string& path) {
    return " " + path + "をオープンできません.\n";
}
// The position prints in decimal after a single leading space.
std::string readFailed(long position) {
    // Not `" " + std::to_string(...)`: GCC 12 warns, wrongly, that the
    // insertion at the front of a temporary overlaps itself (-Wrestrict).
    return std::string(" ") + std::to_string(position) + " で読み込み失敗.\n";
}
std::string notRiff() {
    return "'RIFF' フォーマットでない.\n";
}
std::string noWave() {
    return "'WAVE' が無い.\n";
}
std::string noFmt() {
    return "'fmt ' が無い.\n";
}
std::string noData() {
    return "'data' が無い.\n";
}

std::string converted(const std::string& input, const std::string& output) {
    return "\n" + input + " を " + output + "へ変換しました.\n";
}
std::string cannotOpenOutput(const std::string& path) {
    return path + " をオープンできません.\n";
}
std::string cannotWriteHeader(const std::string& path) {
    return "ヘッダを書き込めません: " + path + "\n";
}
std::string leftoverNotRemoved(const std::string& path) {
    return path + " を削除できません.\n";
}
std::string dataWriteFailed() {
    return "wavDataWriteでエラー発生.\n";
}
std::string sameFile() {
    return "入力ファイルと出力ファイルが同じです.\n";
}
std::string sameAsStandardOutput() {
    return "出力ファイルと標準出力が同じです.\n";
}
std::string inputSameAsStandardOutput() {
    return "入力ファイルと標準出力が同じです.\n";
}
std::string reportLost() {
    return "標準出力に書き込めません.\n";
}
// The output path is named as given, with no masking.
std::string interrupted(const std::string& output) {
    return "中断しました: " + output + " は途中までの変換です.\n";
}
std::string outputTooLarge() {
    return "出力ファイルが WAVE ファイルの最大の大きさを超えます.\n";
}

}  // namespace KENROW_TEXTS_NAMESPACE
