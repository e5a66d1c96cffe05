#include "platform/standard_streams.h"

#include "platform/file.h"

bool standardStreamIsTerminal(int descriptor) {
    // Not isatty: on Windows it is also true for NUL and other devices.
    return standardStreamFacts(descriptor).kind == FileKind::kTerminal;
}
