#include "convert/output_check.h"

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

ConvertFailure outputRulesCheck(const InputStream& input, const FilePath& outputPath,
                                const FileFacts& output, bool outputCreated) {
    if (mayBeSameFile(input.facts, output, outputCreated)) {
        return ConvertFailure::kSameFile;
    }

    // A character device such as /dev/null is shared freely; a terminal is
    // the next rule's.
    FileFacts standardOutput = standardStreamFacts(1);
    bool standardOutputIsFile =
        standardOutput.kind == FileKind::kDisk || standardOutput.kind == FileKind::kPipe;
    if (namesStandardStream(outputPath) ||
        (standardOutputIsFile && mayBeSameFile(standardOutput, output, outputCreated))) {
        return ConvertFailure::kSameAsStandardOutput;
    }

    // Standard error into the output file: a message would land over the
    // header or after the samples. Only a file known to be the output's is
    // refused (a standard stream's identity may be unknown), and with the
    // status alone: a message would go into the file left as it was.
    FileFacts standardError = standardStreamFacts(2);
    if (standardError.kind == FileKind::kDisk &&
        sameIdentity(standardError.identity, output.identity)) {
        return ConvertFailure::kErrorsIntoOutput;
    }

    if (output.kind == FileKind::kTerminal) {
        return standardOutput.kind == FileKind::kTerminal ? ConvertFailure::kSameAsStandardOutput
                                                          : ConvertFailure::kOutputCannotOpen;
    }

    // The header is written first and again last, once the length is known:
    // a pipe would give its reader a header promising what never came.
    if (output.kind == FileKind::kPipe) {
        return ConvertFailure::kHeaderNotWritten;
    }

    // No one means a WAVE file on a raw disk or a serial port.
    if (outputDeviceRefused(output)) {
        return ConvertFailure::kOutputCannotOpen;
    }
    return ConvertFailure::kNone;
}

ConvertFailure outputOpen(const InputStream& input, const FilePath& outputPath,
                          OutputFile* output) {
    FileFacts looked = pathFacts(outputPath);
    ConvertFailure refusal = outputRulesCheck(input, outputPath, looked, false);
    if (refusal != ConvertFailure::kNone) {
        return refusal;
    }
    // A signal before the output exists: nothing to finish, and nothing to
    // say; the command ends as the signal would have (interruptFinish).
    // Asked after the look, right before the open, so that no signal finds
    // an output opened but not yet written.
    if (interruptRequested()) {
        return ConvertFailure::kInterruptedBeforeOutput;
    }
    bool create = looked.kind == FileKind::kMissing;
    if (outputFileOpen(outputPath, create, output) != 0) {
        return ConvertFailure::kOutputCannotOpen;
    }
    // The name may have been given another file since it was looked at (a
    // link put in its place): what was opened is judged by the same rules,
    // and their failures say what it turned out to be. Anything else in the
    // name's place is not the file the command was given. A file that looks
    // like the input to its last nanosecond and first bytes is the input
    // through another identity (a second mount, an overlay): refused as the
    // input, before anything changes.
    FileFacts openedFacts = outputFileFacts(*output);
    refusal = outputRulesCheck(input, outputPath, openedFacts, create);
    if (refusal == ConvertFailure::kNone && input.facts.kind == FileKind::kDisk &&
        outputLooksLikeInput(*output, input.file)) {
        refusal = ConvertFailure::kSameFile;
    }
    if (refusal == ConvertFailure::kNone &&
        (!openedAsLooked(looked, openedFacts) || outputFileClaim(output) != 0)) {
        refusal = ConvertFailure::kOutputCannotOpen;
    }
    if (refusal != ConvertFailure::kNone) {
        outputFileDiscard(output);
        return refusal;
    }
    return ConvertFailure::kNone;
}
