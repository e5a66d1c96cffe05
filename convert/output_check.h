// Whether the output path may be written, decided before it is opened:
// opening it for writing empties it, and some outputs must never receive a
// byte.
#pragma once

#include "platform/path.h"
#include "wave/input_stream.h"

// Refuses, with the one message for the first rule it breaks, an output that
// is (in this order):
// - the file the input was opened from, by any name or link, or the file
//   standard input reads for "-" ("the same file");
// - "-", or the file or pipe standard output leads to, where the report would
//   be written over the samples or mixed into them;
// - a terminal or console, where the header's bytes would drive the screen
//   (when standard output is one too, a person sees both on one screen);
// - a pipe, FIFO or socket, which cannot go back to write the header last.
// A disk file whose identity the system does not give (Wine, for a standard
// handle made from a Unix descriptor) may be any file: an existing output
// file is then refused rather than emptied. Returns 0, or -1 after printing
// why.
int outputCheck(const InputStream& input, const FilePath& outputPath);
