#include "convert/output_check.h"

#include "platform/file.h"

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

ConvertFailure outputCheck(const InputStream& input, const FilePath& outputPath) {
    FileFacts output = pathFacts(outputPath);

    if (mayBeSameFile(input.facts, output)) {
        return ConvertFailure::kSameFile;
    }

    // A character device such as /dev/null is shared freely; a terminal is
    // the next rule's.
    FileFacts standardOutput = standardStreamFacts(1);
    bool standardOutputIsFile =
        standardOutput.kind == FileKind::kDisk || standardOutput.kind == FileKind::kPipe;
    if (namesStandardStream(outputPath) ||
        (standardOutputIsFile && mayBeSameFile(standardOutput, output))) {
        return ConvertFailure::kSameAsStandardOutput;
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
    return ConvertFailure::kNone;
}
