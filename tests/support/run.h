// Runs the built command as a separate process and captures what it prints.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace run {

// The platform's line end on the text streams: the one place the tests decide it.
#ifdef _WIN32
inline constexpr const char* kLineEnd = "\r\n";
// A C program's -1 is the process's exit code 0xFFFFFFFF on Windows.
inline constexpr int64_t kFailureStatus = 0xFFFFFFFF;
#else
inline constexpr const char* kLineEnd = "\n";
// POSIX keeps the low 8 bits of the exit status.
inline constexpr int64_t kFailureStatus = 255;
#endif

// A text as the command writes it to a text stream: each "\n" becomes the
// platform's line end.
std::string text(const std::string& newlineText);

struct Result {
    std::string out;          // standard output (both streams, in order, when combined)
    std::string err;          // standard error (empty when combined)
    int64_t status = -1;      // exit status as the caller sees it; < 0 if it did not exit
    bool inputTaken = false;  // a producer's bytes (Redirect) were all written
};

enum class Streams { kSeparate, kCombined };

// Where the command's standard streams lead, beyond the defaults (no input,
// and each output stream captured in a file beside the work folder).
struct Redirect {
    enum class In {
        kNothing,  // /dev/null, or NUL on Windows
        kPipe,     // a pipe that a producer writes `bytes` into, then closes
        kFile,     // the file `path`, like "< path"
        kFifo,     // the FIFO `path`, made here and fed `bytes` (POSIX only)
        // A pipe that a producer copies the file `path` into, then closes,
        // like "cat path |": for inputs too large to hold in memory.
        kPipeFromFile,
        // The caller's own read/write temporary file `path`, holding `bytes`,
        // rewound and kept open by the caller until the command ends, as
        // Python hands over tempfile.TemporaryFile(): on Windows opened with
        // DELETE access and deleted on close, on POSIX unlinked.
        kTemporaryFile,
    };
    In in = In::kNothing;
    std::string bytes;
    std::filesystem::path path;
    std::filesystem::path outFile;  // standard output into this file, like "> outFile"
    bool outToPipe = false;         // standard output into a pipe, read into `out`
    bool outToGonePipe = false;     // standard output into a pipe whose reader has already gone
    bool inNonBlocking = false;     // the pipe's reading end set non-blocking, as a parent may
    size_t producerPiece = 0;       // write the pipe's bytes in pieces this large, with pauses
    bool outAppend = false;         // appended to `outFile` instead, like ">> outFile"
    // Standard error appended to this file, like "2>> errFile", and not
    // captured; empty: captured in `err`.
    std::filesystem::path errFile;
};

// A path of the build host as the test process must spell it: under Wine a
// cross-built test sees the host's root as drive Z:.
std::string hostPath(const std::string& path);

// Runs the command with `args` (the command name is added) in `workDir`, with
// no standard input. On Windows the arguments are ANSI bytes, widened as
// Windows widens them for a program started through the narrow interface.
Result kenrow(const std::vector<std::string>& args, const std::filesystem::path& workDir,
              Streams streams = Streams::kSeparate);

// The same with standard input and output led elsewhere; standard error is
// captured apart.
Result kenrowRedirected(const std::vector<std::string>& args, const std::filesystem::path& workDir,
                        const Redirect& redirect);

// How a test hands the command its input: as the file in.wav, or as "-" with
// the same bytes arriving through a pipe. For the same bytes, both must give
// the same report, messages, exit status and output file.
enum class InputWay { kFile, kPipe };
inline constexpr InputWay kInputWays[] = {InputWay::kFile, InputWay::kPipe};

// What a test case's name gets for the way: nothing for a file, "_Piped".
std::string inputWaySuffix(InputWay way);

// The name the command is given for the input, and so echoes.
std::string inputName(InputWay way);

// Runs the command on `input` handed over `way`, with the output `output`.
Result kenrowOn(InputWay way, const std::string& input, const std::filesystem::path& workDir,
                const std::string& output = "out.wav");

#ifndef _WIN32
// The signals the tests start the command with at their default action, as a
// shell starts it, whatever the test process was started with: the stop
// signals the command catches and the two it ignores itself.
inline constexpr int kDefaultSignals[] = {SIGPIPE, SIGXFSZ, SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT,
                                          SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};

// The command line that starts the command with `args`.
std::vector<std::string> commandLine(const std::vector<std::string>& args);

#ifndef _WIN32
// A process the test started, ended with its descendants when the scope
// ends if it is still running, and reaped: a test that fails part-way (an
// assertion returns early) leaves nothing running after it. A process the
// test has reaped itself is left alone.
struct Reaped {
    explicit Reaped(pid_t started) : pid(started) {}
    Reaped(const Reaped&) = delete;
    Reaped& operator=(const Reaped&) = delete;
    ~Reaped();
    pid_t pid;
};
#endif

// Waits (up to 10 s) until process `pid` holds a file in `dir` open (Linux,
// through /proc): its new output, which takes its name only once it is
// whole. Then a little longer, so that it is soon waiting for more samples.
// False if it never does.
bool holdsNewFileIn(pid_t pid, const std::filesystem::path& dir);

// Runs a bash `script` in `workDir`, in which "$@" starts the command (through
// the emulator on a cross build), as a person at a shell would with
// redirections the other helpers do not make: closed streams, /dev/full,
// process substitution. Standard output and error are the script's.
Result shell(const std::string& script, const std::filesystem::path& workDir);
#endif

#ifdef _WIN32
// The same with arguments in UTF-16, which can name any file Windows holds.
Result kenrowWide(const std::vector<std::wstring>& args, const std::filesystem::path& workDir);
#endif

}  // namespace run
