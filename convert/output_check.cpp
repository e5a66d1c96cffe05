#include "convert/output_check.h"

#include "console/console.h"
#include "platform/platform.h"

namespace {

// Whether `stream` and the output are, or may be, one file. Unknown
// identities are taken as the same when both are disk files: refusing a
// run is mended by running it again, an emptied input is not.
bool mayBeSameFile(const FileFacts& stream, const FileFacts& output) {
    if (sameIdentity(stream.identity, output.identity)) {
        return true;
    }
    bool bothDisk = stream.kind == FileKind::kDisk && output.kind == FileKind::kDisk;
    return bothDisk && (!stream.identity.known || !output.identity.known);
}

}  // namespace

int outputCheck(const InputStream& input, const FilePath& outputPath) {
    FileFacts output = pathFacts(outputPath);

    if (mayBeSameFile(input.facts, output)) {
        errorPrint(KENROW_TEXT("入力ファイルと出力ファイルが同じです.\n"));
        return -1;
    }

    // A character device such as /dev/null is shared freely; a terminal is
    // the next rule's.
    FileFacts standardOutput = standardStreamFacts(1);
    bool standardOutputIsFile =
        standardOutput.kind == FileKind::kDisk || standardOutput.kind == FileKind::kPipe;
    if (namesStandardStream(outputPath) ||
        (standardOutputIsFile && mayBeSameFile(standardOutput, output))) {
        errorPrint(KENROW_TEXT("出力ファイルと標準出力が同じです.\n"));
        return -1;
    }

    if (output.kind == FileKind::kTerminal) {
        if (standardOutput.kind == FileKind::kTerminal) {
            errorPrint(KENROW_TEXT("出力ファイルと標準出力が同じです.\n"));
        } else {
            errorPrint(KENROW_TEXT("%s をオープンできません.\n"), &outputPath);
        }
        return -1;
    }

    // The header is written first and again last, once the length is known:
    // a pipe would give its reader a header promising what never came.
    if (output.kind == FileKind::kPipe) {
        errorPrint(KENROW_TEXT("ヘッダを書き込めません: %s\n"), &outputPath);
        return -1;
    }
    return 0;
}
