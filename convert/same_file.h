#pragma once

#include "console/path.h"
#include "wave/input_stream.h"

// True when the output path names the file the input was opened from: the
// same name, another spelling of it, a hard link or a symbolic link, or,
// for "-", the file standard input reads. Opening the output for writing
// empties it, so the conversion must refuse this before it opens.
bool sameFile(const InputStream& input, const FilePath& outputPath);

// True when the output path is "-" (standard output, by the convention that
// makes "-" standard input), or names the regular file, pipe or FIFO that
// standard output writes to: the report would be written over the samples,
// or mixed into them. A character device such as /dev/null is shared freely.
bool sameAsStandardOutput(const FilePath& outputPath);
