// convert/: the output file: its checks, its header and the narrowed samples.
//
// Producing the output file from the input that the header reader described.
#pragma once

#include "platform/path.h"
#include "wave/header_read.h"
#include "wave/input_stream.h"

// Creates the output, writes its header and narrows the input's frames into
// it, reading on from where the header reader left `inputStream`. Returns 0,
// or -1 after printing the one message for the failure. An output that a
// failure leaves half-written stays on disk. With `dither` (`kenrow
// --dither`), the samples are dithered and noise-shaped (sample_dither.h);
// everything else is the same.
int wavFileConvert(InputStream* inputStream, const FilePath& outputPath,
                   const InputDescription& input, bool dither = false);
