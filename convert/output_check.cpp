#include "convert/output_check.h"

#include "console/console.h"
#include "platform/file.h"
#include "platform/interrupt.h"

namespace {

// Whether `stream` and the output are, or may be, one file. Unknown
// identities are taken as the same when both are disk files: refusing a
// run is mended by running it again, an emptied input is not. A file the
// command has just created is no file that was there before.
bool mayBeSameFile(const FileFacts& stream, const FileFacts& output, bool outputCreated) {
    if (sameIdentity(stream.identity, output.identity)) {
        return true;
    }
    if (outputCreated) {
        return false;
    }
    bool bothDisk = stream.kind == FileKind::kDisk && output.kind == FileKind::kDisk;
    return bothDisk && (!stream.identity.known || !output.identity.known);
}

// Whether the opened output is what its name led to when it was looked at:
// a new regular file where there was none (created exclusively, so it can be
// nothing else), else the same kind of file and, where the look knew it, the
// same file.
bool openedAsLooked(const FileFacts& looked, const FileFacts& opened) {
    if (looked.kind == FileKind::kMissing) {
        return opened.kind == FileKind::kDisk;
    }
    if (looked.kind == FileKind::kUnknown || opened.kind != looked.kind) {
        return false;
    }
    return !looked.identity.known || sameIdentity(looked.identity, opened.identity);
}

}  // namespace

int outputRulesCheck(const InputStream& input, const FilePath& outputPath, const FileFacts& output,
                     bool outputCreated) {
    if (mayBeSameFile(input.facts, output, outputCreated)) {
        errorPrint(KENROW_TEXT("入力ファイルと出力ファイルが同じです.\n"));
        return -1;
    }

    // A character device such as /dev/null is shared freely; a terminal is
    // the next rule's.
    FileFacts standardOutput = standardStreamFacts(1);
    bool standardOutputIsFile =
        standardOutput.kind == FileKind::kDisk || standardOutput.kind == FileKind::kPipe;
    if (namesStandardStream(outputPath) ||
        (standardOutputIsFile && mayBeSameFile(standardOutput, output, outputCreated))) {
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

    // No one means a WAVE file on a raw disk or a serial port.
    if (outputDeviceRefused(output)) {
        errorPrint(KENROW_TEXT("%s をオープンできません.\n"), &outputPath);
        return -1;
    }
    return 0;
}

std::FILE* outputOpen(const InputStream& input, const FilePath& outputPath) {
    FileFacts looked = pathFacts(outputPath);
    if (outputRulesCheck(input, outputPath, looked, false) != 0) {
        return nullptr;
    }
    // A signal before the output exists: nothing to finish, and no message;
    // the command ends as the signal would have (interruptFinish). Asked
    // after the look, right before the open, so that no signal finds an
    // output opened but not yet written.
    if (interruptRequested()) {
        return nullptr;
    }
    bool create = looked.kind == FileKind::kMissing;
    std::FILE* output = outputFileOpen(outputPath, create);
    if (output == nullptr) {
        errorPrint(KENROW_TEXT("%s をオープンできません.\n"), &outputPath);
        return nullptr;
    }
    // The name may have been given another file since it was looked at (a
    // link put in its place): what was opened is judged by the same rules,
    // and their messages say what it turned out to be. Anything else in the
    // name's place is not the file the command was given.
    FileFacts opened = openFileFacts(output);
    if (outputRulesCheck(input, outputPath, opened, create) != 0) {
        std::fclose(output);
        return nullptr;
    }
    if (!openedAsLooked(looked, opened) || outputFileClaim(output) != 0) {
        errorPrint(KENROW_TEXT("%s をオープンできません.\n"), &outputPath);
        std::fclose(output);
        return nullptr;
    }
    return output;
}
