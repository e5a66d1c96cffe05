#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/interrupt.h"
#include "platform/output_posix.h"

namespace {

// A fresh hidden name of a fixed pattern, ".kenrow-XXXXXX": someone who
// finds one left by a killed run knows whose it is.
void hiddenNameMake(char* name) {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static uint64_t state = 0;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    state ^= static_cast<uint64_t>(now.tv_nsec) * 0x9E3779B97F4A7C15u ^
             static_cast<uint64_t>(getpid()) << 32 ^ static_cast<uint64_t>(now.tv_sec);
    std::strcpy(name, ".kenrow-");
    for (size_t i = 8; i < 14; ++i) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        name[i] = kLetters[(state >> 33) % (sizeof kLetters - 1)];
    }
    name[14] = '\0';
}

#ifdef O_TMPFILE
// A file without a name can be given one later only through /proc (for
// anyone) or by AT_EMPTY_PATH (CAP_DAC_READ_SEARCH on many kernels): without
// /proc, the new file takes a hidden name from the start.
bool unnamedFileLinkable(int descriptor) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    struct stat direct;
    struct stat throughProc;
    return fstat(descriptor, &direct) == 0 && stat(link, &throughProc) == 0 &&
           sameFile(direct, throughProc);
}
#endif

// Why a name could not be taken: the system refused to let names change
// there (no permission, an append-only folder seen through another mount, a
// read-only one, a name too long), which is the output's; or anything else
// (no space, an I/O error), which is the data's.
OutputPlacing refusalOf(int error) {
    switch (error) {
        case EPERM:
        case EACCES:
        case EROFS:
        case EBUSY:
        case ENAMETOOLONG:
        case EXDEV:
            return OutputPlacing::kRefused;
        default:
            return OutputPlacing::kFailed;
    }
}

// Gives the new file a name in the output's directory where it has none:
// the hidden pattern, then renamed in place like a named one.
int hiddenNameGive(OutputFile* output) {
    int descriptor = fileno(output->stream);
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    for (int attempt = 0; attempt < 64; ++attempt) {
        hiddenNameMake(output->hidden);
        if (linkat(descriptor, "", output->directory, output->hidden, AT_EMPTY_PATH) == 0 ||
            (errno != EEXIST &&
             linkat(AT_FDCWD, link, output->directory, output->hidden, AT_SYMLINK_FOLLOW) == 0)) {
            output->unnamed = false;
            return 0;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    output->hidden[0] = '\0';
    return -1;
}

// The new file takes a name nobody holds; a name taken meanwhile is left to
// whoever took it.
OutputPlacing newOutputPlace(OutputFile* output) {
    if (output->unnamed) {
        int descriptor = fileno(output->stream);
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
        int linked = linkat(descriptor, "", output->directory, output->name, AT_EMPTY_PATH);
        if (linked != 0 && errno != EEXIST) {
            linked = linkat(AT_FDCWD, link, output->directory, output->name, AT_SYMLINK_FOLLOW);
        }
        int error = errno;
        // A file system that makes files without names is a local one: its
        // close reports nothing the flush did not.
        std::fclose(output->stream);
        output->stream = nullptr;
        if (linked == 0) {
            return OutputPlacing::kPlaced;
        }
        return error == EEXIST ? OutputPlacing::kNameChanged : refusalOf(error);
    }
    if (std::fclose(output->stream) != 0) {
        output->stream = nullptr;
        return OutputPlacing::kFailed;
    }
    output->stream = nullptr;
    int directory = output->directory;
    if (renameat2(directory, output->hidden, directory, output->name, RENAME_NOREPLACE) == 0) {
        output->hidden[0] = '\0';
        return OutputPlacing::kPlaced;
    }
    if (errno == EEXIST) {
        return OutputPlacing::kNameChanged;
    }
    // File systems that refuse the flag (FUSE ones, older ones): a hard link
    // does not replace either; where there are none, the name is looked at
    // right before it is taken.
    if (linkat(directory, output->hidden, directory, output->name, 0) == 0) {
        return OutputPlacing::kPlaced;
    }
    if (errno == EEXIST) {
        return OutputPlacing::kNameChanged;
    }
    struct stat info;
    if (fstatat(directory, output->name, &info, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) {
        return OutputPlacing::kNameChanged;
    }
    if (renameat(directory, output->hidden, directory, output->name) != 0) {
        return refusalOf(errno);
    }
    output->hidden[0] = '\0';
    return OutputPlacing::kPlaced;
}

// Whether the name still leads to the file the run began with, else what
// leads there instead: the input, or something else.
OutputPlacing nameNoLongerHeld(int directory, const char* name, const struct stat& held,
                               std::FILE* input) {
    struct stat found;
    if (fstatat(directory, name, &found, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(found, held)) {
        return OutputPlacing::kPlaced;
    }
    return nameLeadsToInput(directory, name, input) ? OutputPlacing::kInputFound
                                                    : OutputPlacing::kNameChanged;
}

// The new file replaces the one the run began with, and only that one.
// Where the system exchanges two names at once, the exchange leaves the old
// file at the hidden name, where it is checked: anything else (a link put in
// the name's place, the input through another mount) is given its name back.
// Elsewhere the name is checked right before the rename: the window between
// the two is the one place where a change goes unseen.
OutputPlacing existingOutputPlace(OutputFile* output, std::FILE* input) {
    if (output->unnamed && hiddenNameGive(output) != 0) {
        return refusalOf(errno);
    }
    if (std::fclose(output->stream) != 0) {
        output->stream = nullptr;
        return OutputPlacing::kFailed;
    }
    output->stream = nullptr;
    int directory = output->directory;
    struct stat held;
    if (fstat(fileno(output->held), &held) != 0) {
        return OutputPlacing::kFailed;
    }
    if (renameat2(directory, output->hidden, directory, output->name, RENAME_EXCHANGE) == 0) {
        OutputPlacing came = nameNoLongerHeld(directory, output->hidden, held, input);
        if (came == OutputPlacing::kPlaced) {
            return came;  // the old file, at the hidden name, goes
        }
        if (renameat2(directory, output->hidden, directory, output->name, RENAME_EXCHANGE) != 0) {
            // Hardly possible on a file system that has just exchanged them;
            // the other file is left under the hidden name rather than lost,
            // and named.
            std::snprintf(output->leftover, sizeof output->leftover, "%s%s", output->shownDirectory,
                          output->hidden);
            output->hidden[0] = '\0';
        }
        return came;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        // Refused for a reason of its own, unless the name no longer leads
        // to the file the run began with.
        OutputPlacing refused = refusalOf(errno);
        OutputPlacing found = nameNoLongerHeld(directory, output->name, held, input);
        return found == OutputPlacing::kPlaced ? refused : found;
    }
    OutputPlacing found = nameNoLongerHeld(directory, output->name, held, input);
    if (found != OutputPlacing::kPlaced) {
        return found;
    }
    if (renameat(directory, output->hidden, directory, output->name) != 0) {
        return refusalOf(errno);
    }
    output->hidden[0] = '\0';
    return OutputPlacing::kPlaced;
}

}  // namespace

int newFileMake(OutputFile* output) {
    int descriptor = -1;
#ifdef O_TMPFILE
    descriptor = openat(output->directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (descriptor >= 0 && !unnamedFileLinkable(descriptor)) {
        close(descriptor);
        descriptor = -1;
    }
    output->unnamed = descriptor >= 0;
    if (descriptor < 0 && (errno == EMFILE || errno == ENFILE)) {
        return -1;
    }
#endif
    for (int attempt = 0; descriptor < 0 && attempt < 64; ++attempt) {
        hiddenNameMake(output->hidden);
        // Replacing an older output, the file is private until it takes the
        // old one's permissions: nobody may open it in between.
        descriptor = openat(output->directory, output->hidden,
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            output->created ? 0666 : 0600);
        if (descriptor < 0 && errno != EEXIST) {
            break;
        }
    }
    int error = errno;
    if (descriptor >= 0) {
        output->stream = fdopen(descriptor, "wb");
        if (output->stream != nullptr) {
            if (!output->unnamed) {
                interruptLeftoverName(output->directory, output->hidden);
            }
            return 0;
        }
        error = errno;
        close(descriptor);
        if (!output->unnamed) {
            unlinkat(output->directory, output->hidden, 0);
        }
    }
    output->hidden[0] = '\0';
    output->unnamed = false;
    errno = error;
    return -1;
}

void hiddenNameRemove(OutputFile* output) {
    if (output->hidden[0] == '\0') {
        return;
    }
    // No Ctrl-C may remove the name once it is gone: another file may take it.
    interruptLeftoverForget();
    // One failure may be passing (an I/O error on a network file system):
    // tried once more before it is named.
    if (unlinkat(output->directory, output->hidden, 0) != 0 && errno != ENOENT &&
        unlinkat(output->directory, output->hidden, 0) != 0 && errno != ENOENT) {
        std::snprintf(output->leftover, sizeof output->leftover, "%s%s", output->shownDirectory,
                      output->hidden);
    }
    output->hidden[0] = '\0';
}

void outputRelease(OutputFile* output) {
    // The name first: a close may take long (a network file system writes
    // then), and a Ctrl-C that ends the command meanwhile must leave nothing.
    hiddenNameRemove(output);
    interruptLeftoverForget();
    if (output->stream != nullptr) {
        // Nothing more reaches a file that is dropped.
        __fpurge(output->stream);
        std::fclose(output->stream);
    }
    if (output->held != nullptr) {
        std::fclose(output->held);
    }
    if (output->directory >= 0) {
        close(output->directory);
    }
    char leftover[sizeof output->leftover];
    std::memcpy(leftover, output->leftover, sizeof leftover);
    *output = OutputFile{};
    output->directory = -1;
    std::memcpy(output->leftover, leftover, sizeof leftover);
}

OutputPlacing outputFilePlace(OutputFile* output, std::FILE* input) {
    if (!output->beside) {
        bool closed = std::fclose(output->stream) == 0;
        output->stream = nullptr;
        outputRelease(output);
        return closed ? OutputPlacing::kPlaced : OutputPlacing::kFailed;
    }
    // A signal now waits until the name holds one whole file or the other.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    OutputPlacing placing =
        output->created ? newOutputPlace(output) : existingOutputPlace(output, input);
    outputRelease(output);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return placing;
}
