// Runs the built command on a pseudo-terminal, as a person at a terminal
// would, and captures what the terminal receives. POSIX only.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/run.h"

namespace run {

enum class OnTerminal {
    kBoth,       // both streams on the terminal: `out` holds them, in order
    kErrorOnly,  // standard output into a file (`out`), standard error on the terminal (`err`)
};

// Runs the command with `args` in `workDir` and an environment whose only
// locale setting is LC_ALL=`locale` (none at all when `locale` is empty),
// with LOCPATH=`localePath` when that is not empty, and TERM=`term` (the
// name the terminal goes by decides some masking). Standard input is the
// terminal too. The terminal is raw, so its bytes are exactly what the
// command wrote.
Result kenrowOnTerminal(const std::vector<std::string>& args, const std::filesystem::path& workDir,
                        const std::string& locale, OnTerminal streams,
                        const std::string& localePath = "", const std::string& term = "xterm");

// Whether this system can load `locale`, from `localePath` when that is not
// empty (the test's own process asks).
bool localeAvailable(const std::string& locale, const std::string& localePath = "");

}  // namespace run
