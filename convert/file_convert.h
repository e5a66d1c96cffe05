// convert/: the output file: its checks, its header and the narrowed samples.
//
// Producing the output file from the input that the header reader described.
#pragma once

#include "platform/file_output.h"
#include "platform/path.h"
#include "wave/header_read.h"
#include "wave/input_stream.h"

// Why the output was not made, or not made whole. Every one concerns the
// output path.
enum class ConvertFailure {
    kNone,
    kSameFile,                 // the output is, or may be, the input's file
    kSameAsStandardOutput,     // the output is, or leads where, standard output goes
    kOutputCannotOpen,         // the output cannot be opened (or is a terminal that the
                               // report does not share)
    kHeaderNotWritten,         // the header was not taken (or the output is a pipe,
                               // which cannot take it last)
    kDataNotWritten,           // a sample could not be read or written, or the last
                               // buffered bytes could not be
    kOutputTooLarge,           // the input held more samples than a WAVE file can state
    kInterrupted,              // a signal stopped the conversion; the output is a valid
                               // file of the samples before it
    kInterruptedBeforeOutput,  // a signal came before the output was opened: there is
                               // no file, and nothing to say
    kErrorsIntoOutput,         // standard error leads to the output's file: a message
                               // would land in it, so none is written
};

// A file the command made beside the output and could not remove, which the
// caller names: its path, or empty for none.
struct OutputLeftover {
    char path[kOutputDirectoryBytes + kOutputNameBytes];
};

// Creates the output, writes its header and narrows the input's frames into
// it, reading on from where the header reader left `inputStream`. Returns
// kNone, or the failure. Prints nothing. A disk file is written beside its
// name and put in place when the samples end (platform/file_output.h): a
// failure leaves the name as it was, except an input past the largest WAVE
// file, whose valid largest output is kept; an interrupt keeps a valid,
// shorter file once samples were written, and the name as it was before. With `dither` (`kenrow
// --dither`), the samples are dithered and noise-shaped (sample_dither.h); everything else is the
// same.
ConvertFailure wavFileConvert(InputStream* inputStream, const FilePath& outputPath,
                              const InputDescription& input, bool dither = false,
                              OutputLeftover* leftover = nullptr);
