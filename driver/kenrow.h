// driver/: the entry routine, the usage text, and the one owner of the input.
#pragma once

// The whole command: argument check, input report, conversion, closing line.
// Returns the exit status, 0 after a conversion and -1 after any failure.
// Windows hands the command its arguments in UTF-16, the spelling every file
// name it holds has; elsewhere they are bytes.
#ifdef _WIN32
int kenrowMain(int argc, wchar_t** argv);
#else
int kenrowMain(int argc, char** argv);
#endif
