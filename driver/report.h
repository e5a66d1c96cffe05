// What the command says, all of it in one place: the report's lines as the
// reader meets what they show, the closing line, and the one message of each
// failure, on its one stream (driver/report.cpp). Nothing outside driver/
// prints.
#pragma once

#include "convert/file_convert.h"
#include "platform/path.h"
#include "wave/header_read.h"
#include "wave/records.h"

// The report's first line, before the input's first byte is read.
void reportPathPrint(const FilePath& inputPath);

// The report's line for a chunk header the reader met.
void reportChunkPrint(const ChunkHeader& chunk);

// The report's six lines for a format record the reader met.
void reportFormatPrint(const WavFormat& format);

// The closing line of a conversion.
void reportConvertedPrint(const FilePath& inputPath, const FilePath& outputPath);

// The failures that the driver finds itself.
enum class RunFailure {
    kNot16Bits,   // the input is 8-bit, the one other depth the reader lets through
    kReportLost,  // standard output lost part of the report
};

// Prints the one message of a failure, on its stream: the format refusals
// beside the report on standard output, everything else on standard error
// (after the report, flushed), and nothing for a format record cut short.
void failurePrint(const HeaderFailure& failure, const FilePath& inputPath);
void failurePrint(RunFailure failure);
void failurePrint(ConvertFailure failure, const FilePath& outputPath);

// Names a file the command made beside the output and could not remove (its
// hidden name), on standard error; the run's status is not changed by it.
void leftoverPrint(const FilePath& leftover);
