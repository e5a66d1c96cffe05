// driver/: the entry routine, the usage text, the one owner of the input, and
// all the command says (report.h).
#pragma once

#include "platform/path.h"

// The whole command: argument check, input report, conversion, closing line.
// `argc` is the count of arguments with the command's name, as the entry
// point got it; `paths` the arguments when there are two or three (argc is 3
// or 4: the input's and the output's, after `--dither` when there are three), made by the entry
// point from the arguments in the spelling the system holds them in. Returns the exit status, 0
// after a conversion and -1 after any failure.
int kenrowMain(int argc, const FilePath* paths);
