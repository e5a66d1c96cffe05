// A file name as the command received it. On POSIX systems a name is bytes:
// they are opened and echoed as given. Windows holds names in UTF-16, and only
// that spelling opens every file it can hold (accents, emoji, Chinese, the
// wave dash): a code page cannot spell them all. The report and the messages
// still echo a name in the report's own code page (932 in the Shift_JIS
// build), the bytes scripts made for it expect on a Japanese Windows, and on
// any other Windows too. The entry point makes these records from its
// arguments before anything else sees them.
#pragma once

#include <cstddef>

struct FilePath {
    const char* shown;    // the bytes echoed in the report and the messages
    const wchar_t* wide;  // Windows: the name the system opens; elsewhere null, the
                          // bytes being the name
};

// The largest ANSI spelling of a name that fits on a Windows command line
// (32767 UTF-16 units, at most three bytes each), with its terminator.
constexpr size_t kShownPathBytes = 3 * 32768 + 1;

// Windows: a path for `wide`, whose echoed spelling is written to `shown`:
// what WideCharToMultiByte makes of it in the report's code page (932 in the
// Shift_JIS build, UTF-8 in the UTF-8 one), with Windows's own best-fit
// characters for those the code page cannot spell and '?' where it has none.
// So every name the code page can spell echoes exactly as it was typed.
FilePath filePathFromWide(const wchar_t* wide, char (&shown)[kShownPathBytes]);

// "-" names a standard stream (standard input as the input, standard output
// as the output), by the convention of command-line tools.
bool namesStandardStream(const FilePath& path);
