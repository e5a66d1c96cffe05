#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "platform/file_output.h"
#include "platform/interrupt_windows.h"

// A disk file is written into a new file in its folder, marked for deletion
// from the start, and renamed over the name by its handle once whole. The
// file at the name is held with no sharing from the open on, so another
// holder is refused there, before anything is made or changed.

namespace {

// How long a rename refused by another holder of the new file or of the
// name (a virus scanner looking at a file it has just seen written) is
// tried again.
constexpr ULONGLONG kRenameRetryMilliseconds = 1000;
constexpr DWORD kRenameRetryPause = 20;

// How much of an output that looks like the input is compared with it.
constexpr uint64_t kComparedBytes = 64 * 1024;

void outputReset(OutputFile* output) {
    *output = OutputFile{};
    output->directory = -1;
    output->kept = -1;
}

HANDLE streamHandle(std::FILE* stream) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

// A C stream over an open handle, which it then owns; null (the handle
// closed) if none could be made.
std::FILE* streamOver(HANDLE handle) {
    int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY | _O_WRONLY);
    if (descriptor == -1) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* stream = _fdopen(descriptor, "wb");
    if (stream == nullptr) {
        _close(descriptor);
    }
    return stream;
}

// The full path of `wide` (GetFullPathNameW), allocated; null if unknown.
wchar_t* fullPath(const wchar_t* wide) {
    DWORD length = GetFullPathNameW(wide, 0, nullptr, nullptr);
    if (length == 0) {
        return nullptr;
    }
    auto* full = static_cast<wchar_t*>(std::malloc(length * sizeof(wchar_t)));
    if (full == nullptr || GetFullPathNameW(wide, length, full, nullptr) >= length) {
        std::free(full);
        return nullptr;
    }
    return full;
}

// The path of the file an open handle leads to, links and junctions
// followed: a symbolic link given as the output stays a link, and the file
// it leads to is replaced in its own folder. Allocated; null if unknown.
wchar_t* finalPath(HANDLE handle) {
    DWORD length = GetFinalPathNameByHandleW(handle, nullptr, 0, VOLUME_NAME_DOS);
    if (length == 0) {
        return nullptr;
    }
    auto* path = static_cast<wchar_t*>(std::malloc((length + 1) * sizeof(wchar_t)));
    if (path == nullptr ||
        GetFinalPathNameByHandleW(handle, path, length + 1, VOLUME_NAME_DOS) > length) {
        std::free(path);
        return nullptr;
    }
    return path;
}

bool deleteMarkSet(HANDLE handle, bool marked) {
    FILE_DISPOSITION_INFO disposition;
    disposition.DeleteFile = marked ? TRUE : FALSE;
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
}

// A fresh hidden name of a fixed pattern, ".kenrow-XXXXXX", written into
// `name` (15 units with its terminator): someone who finds one knows whose
// it is.
void hiddenNameMake(wchar_t* name) {
    static const wchar_t kLetters[] =
        L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static uint64_t state = 0;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    state ^= static_cast<uint64_t>(now.QuadPart) * 0x9E3779B97F4A7C15u ^
             static_cast<uint64_t>(GetCurrentProcessId()) << 32;
    std::wcscpy(name, L".kenrow-");
    for (size_t i = 8; i < 14; ++i) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        name[i] = kLetters[(state >> 33) % (sizeof kLetters / sizeof kLetters[0] - 1)];
    }
    name[14] = L'\0';
}

// Makes the new file in the folder of `output->target`, under a hidden name
// retried on a collision, marked for deletion at once: shared with no one,
// with `attributes` (an older output's own). Its stream becomes the
// output's. 0, or -1 with nothing made.
int newFileMake(OutputFile* output, DWORD attributes) {
    const wchar_t* target = output->target;
    const wchar_t* slash = std::wcsrchr(target, L'\\');
    if (slash == nullptr) {
        return -1;
    }
    size_t folder = static_cast<size_t>(slash - target) + 1;
    auto* path = static_cast<wchar_t*>(std::malloc((folder + 15) * sizeof(wchar_t)));
    if (path == nullptr) {
        return -1;
    }
    std::wmemcpy(path, target, folder);
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (int attempt = 0; handle == INVALID_HANDLE_VALUE && attempt < 64; ++attempt) {
        hiddenNameMake(path + folder);
        handle =
            CreateFileW(path, GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, attributes, nullptr);
        if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS &&
            GetLastError() != ERROR_ALREADY_EXISTS) {
            break;
        }
    }
    if (handle != INVALID_HANDLE_VALUE && !deleteMarkSet(handle, true)) {
        // A file system without the mark: a killed run would leave the file,
        // so the output is not written beside there.
        CloseHandle(handle);
        DeleteFileW(path);
        handle = INVALID_HANDLE_VALUE;
    }
    std::free(path);
    if (handle == INVALID_HANDLE_VALUE) {
        return -1;
    }
    output->stream = streamOver(handle);  // closed with its mark if no stream: nothing left
    return output->stream != nullptr ? 0 : -1;
}

// The attributes an older output passes on to the file that replaces it.
DWORD attributesPassedOn(HANDLE held) {
    constexpr DWORD kPassedOn = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    FILE_BASIC_INFO basic;
    if (GetFileInformationByHandleEx(held, FileBasicInfo, &basic, sizeof basic) == 0) {
        return FILE_ATTRIBUTE_NORMAL;
    }
    DWORD attributes = basic.FileAttributes & kPassedOn;
    return attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
}

// Renames the new file over `output->target` by its handle: replacing what
// is there for an existing output, never for a new one. Tried again for a
// while when another holder refuses it. 0, or the last error.
DWORD newFileRename(OutputFile* output) {
    size_t length = std::wcslen(output->target);
    size_t size = sizeof(FILE_RENAME_INFO) + length * sizeof(wchar_t);
    auto* rename = static_cast<FILE_RENAME_INFO*>(std::calloc(1, size));
    if (rename == nullptr) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    rename->ReplaceIfExists = output->created ? FALSE : TRUE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(length * sizeof(wchar_t));
    std::wmemcpy(rename->FileName, output->target, length);
    HANDLE handle = streamHandle(output->stream);
    ULONGLONG start = GetTickCount64();
    DWORD error = 0;
    for (;;) {
        if (SetFileInformationByHandle(handle, FileRenameInfo, rename, static_cast<DWORD>(size)) !=
            0) {
            error = 0;
            break;
        }
        error = GetLastError();
        if ((error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) ||
            GetTickCount64() - start >= kRenameRetryMilliseconds) {
            break;
        }
        Sleep(kRenameRetryPause);
    }
    std::free(rename);
    return error;
}

// Closes whatever is still open: the new file goes with its mark, the file
// at the name is let go of as it was.
void outputRelease(OutputFile* output) {
    if (output->stream != nullptr) {
        std::fclose(output->stream);
    }
    if (output->held != nullptr) {
        std::fclose(output->held);
    }
    std::free(output->target);
    outputReset(output);
}

// An existing output written in place after all: the held file becomes the
// stream.
void inPlaceInstead(OutputFile* output) {
    output->stream = output->held;
    output->held = nullptr;
    output->beside = false;
    std::free(output->target);
    output->target = nullptr;
}

// Whether the last component of a full path names a stream of a file
// ("out.wav:extra"): a file cannot be renamed into a stream, so such an
// output is written in place, as it always was.
bool namesAStream(const wchar_t* full) {
    const wchar_t* slash = std::wcsrchr(full, L'\\');
    return std::wcschr(slash != nullptr ? slash + 1 : full, L':') != nullptr;
}

// Whether the last component of the full path `full` is longer than the
// volume of the open file `handle` takes in a name (255 UTF-16 units on NTFS,
// FAT and exFAT): the new file could never be renamed to it. Where the volume
// does not say, the name is left to the rename.
bool nameTooLong(const wchar_t* full, HANDLE handle) {
    DWORD longest = 0;
    if (GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, &longest, nullptr, nullptr, 0) ==
            0 ||
        longest == 0) {
        return false;
    }
    const wchar_t* slash = std::wcsrchr(full, L'\\');
    return std::wcslen(slash != nullptr ? slash + 1 : full) > longest;
}

}  // namespace

int outputFileOpen(const FilePath& path, bool create, OutputFile* output) {
    outputReset(output);
    output->created = create;
    if (create) {
        // Nothing at the name: the new file is made beside it at once.
        output->target = fullPath(path.wide);
        if (output->target != nullptr && namesAStream(output->target)) {
            std::free(output->target);
            output->target = nullptr;
        }
        DWORD attributes = GetFileAttributesW(path.wide);
        DWORD error = GetLastError();
        if (attributes != INVALID_FILE_ATTRIBUTES || error != ERROR_FILE_NOT_FOUND) {
            outputRelease(output);
            return -1;  // taken since it was looked at, or not to be made
        }
        if (output->target != nullptr && newFileMake(output, FILE_ATTRIBUTE_NORMAL) == 0) {
            // A name longer than its folder takes is refused here, before
            // anything is converted, as when the output was made at its name.
            if (nameTooLong(output->target, streamHandle(output->stream))) {
                outputRelease(output);  // the new file goes with its mark
                return -1;
            }
            output->beside = true;
            return 0;
        }
        // A folder where no hidden file can be made: the new output is made
        // at its name and written there.
        std::free(output->target);
        output->target = nullptr;
    }
    // Shared with no one: a sharing violation, which another run holding the
    // file gets, is refused here, before anything is emptied. With the right
    // to delete it, an existing disk file can be replaced; a file the command
    // may write but not delete (or a device that refuses the right) is
    // written in place.
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (!create) {
        // Read too, to compare it with the input where the two look alike.
        handle = CreateFileW(path.wide, GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
            handle = CreateFileW(path.wide, GENERIC_WRITE | DELETE, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
        }
    }
    bool deletable = handle != INVALID_HANDLE_VALUE;
    if (!deletable && (create || GetLastError() == ERROR_ACCESS_DENIED)) {
        handle = CreateFileW(path.wide, GENERIC_WRITE, 0, nullptr,
                             create ? CREATE_NEW : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (handle == INVALID_HANDLE_VALUE) {
        outputRelease(output);
        return -1;
    }
    // Windows refuses to open a read-only file for writing; Wine, run by
    // root, opens it: refused here too, left as it is.
    FILE_BASIC_INFO basic;
    if (GetFileType(handle) == FILE_TYPE_DISK &&
        GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) != 0 &&
        (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        CloseHandle(handle);
        outputRelease(output);
        return -1;
    }
    if (deletable && GetFileType(handle) == FILE_TYPE_DISK) {
        // Where the file the name leads to cannot be told, it is written
        // in place: renaming over the name itself would replace a link.
        output->target = finalPath(handle);
        if (output->target != nullptr && namesAStream(output->target)) {
            std::free(output->target);
            output->target = nullptr;
        }
    }
    std::FILE* stream = streamOver(handle);
    if (stream == nullptr) {
        outputRelease(output);
        return -1;
    }
    if (output->target != nullptr) {
        output->held = stream;
        output->beside = true;
    } else {
        output->stream = stream;
    }
    return 0;
}

FileFacts outputFileFacts(const OutputFile& output) {
    return openFileFacts(output.held != nullptr ? output.held : output.stream);
}

namespace {

// Reads up to `count` bytes at `offset` of a disk file without moving where
// its stream reads or writes next: a positioned read moves a synchronous
// handle's file pointer, which is put back. Whether all `count` came.
bool readAt(HANDLE handle, void* bytes, DWORD count, uint64_t offset) {
    LARGE_INTEGER zero = {};
    LARGE_INTEGER was;
    if (SetFilePointerEx(handle, zero, &was, FILE_CURRENT) == 0) {
        return false;
    }
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    bool whole = ReadFile(handle, bytes, count, &read, &at) != 0 && read == count;
    return SetFilePointerEx(handle, was, nullptr, FILE_BEGIN) != 0 && whole;
}

}  // namespace

bool outputLooksLikeInput(const OutputFile& output, std::FILE* input) {
    if (output.created) {
        return false;
    }
    HANDLE found = streamHandle(output.held != nullptr ? output.held : output.stream);
    HANDLE source = streamHandle(input);
    FILE_BASIC_INFO foundTimes;
    FILE_BASIC_INFO sourceTimes;
    FILE_STANDARD_INFO foundSize;
    FILE_STANDARD_INFO sourceSize;
    if (GetFileType(found) != FILE_TYPE_DISK || GetFileType(source) != FILE_TYPE_DISK ||
        GetFileInformationByHandleEx(found, FileBasicInfo, &foundTimes, sizeof foundTimes) == 0 ||
        GetFileInformationByHandleEx(source, FileBasicInfo, &sourceTimes, sizeof sourceTimes) ==
            0 ||
        GetFileInformationByHandleEx(found, FileStandardInfo, &foundSize, sizeof foundSize) == 0 ||
        GetFileInformationByHandleEx(source, FileStandardInfo, &sourceSize, sizeof sourceSize) ==
            0 ||
        foundSize.EndOfFile.QuadPart != sourceSize.EndOfFile.QuadPart ||
        foundTimes.LastWriteTime.QuadPart != sourceTimes.LastWriteTime.QuadPart ||
        foundTimes.ChangeTime.QuadPart != sourceTimes.ChangeTime.QuadPart) {
        return false;
    }
    // Size and times to the 100 ns: compared byte for byte. An output that
    // cannot be read (opened without the right) is taken for the input.
    uint64_t end = static_cast<uint64_t>(foundSize.EndOfFile.QuadPart);
    if (end > kComparedBytes) {
        end = kComparedBytes;
    }
    unsigned char fromOutput[4096];
    unsigned char fromInput[4096];
    for (uint64_t at = 0; at < end; at += sizeof fromOutput) {
        DWORD want =
            static_cast<DWORD>(end - at < sizeof fromOutput ? end - at : sizeof fromOutput);
        if (!readAt(found, fromOutput, want, at)) {
            return true;
        }
        if (!readAt(source, fromInput, want, at) || std::memcmp(fromOutput, fromInput, want) != 0) {
            return false;
        }
    }
    return true;
}

int outputFileClaim(OutputFile* output) {
    if (output->beside && output->created) {
        return 0;  // a file nobody else has seen
    }
    // Ours since the open, as far as share modes go; a device has nothing to
    // empty. A run reading this file as `-` shares it with everyone and holds
    // a shared byte-range lock instead: an exclusive one cannot be had then,
    // and the file is left as it was. Only tried, then let go of: held, it
    // would fail every other program's reads of the output for as long as
    // the command writes it.
    HANDLE handle = streamHandle(output->held != nullptr ? output->held : output->stream);
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        return 0;
    }
    // The whole file, however long: the lock's length as its largest value.
    constexpr DWORD kWholeFileLow = MAXDWORD;
    constexpr DWORD kWholeFileHigh = MAXDWORD;
    OVERLAPPED whole = {};
    if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, kWholeFileLow,
                   kWholeFileHigh, &whole) != 0) {
        UnlockFileEx(handle, 0, kWholeFileLow, kWholeFileHigh, &whole);
    } else if (GetLastError() == ERROR_LOCK_VIOLATION) {
        return -1;
    }
    if (output->beside) {
        if (newFileMake(output, attributesPassedOn(handle)) == 0) {
            return 0;
        }
        // A folder where no new file can be made (the right to add files
        // denied): written in place, as it always was.
        inPlaceInstead(output);
    }
    return SetEndOfFile(handle) != 0 ? 0 : -1;
}

OutputPlacing outputFilePlace(OutputFile* output, std::FILE*) {
    if (!output->beside) {
        bool closed = std::fclose(output->stream) == 0;
        output->stream = nullptr;
        outputRelease(output);
        return closed ? OutputPlacing::kPlaced : OutputPlacing::kFailed;
    }
    // From the mark's clearing to the rename's end the command may not end
    // at once: the file would stay beside the name, unmarked.
    interruptEndsDefer();
    HANDLE handle = streamHandle(output->stream);
    OutputPlacing placing = OutputPlacing::kFailed;
    // The mark is cleared before the rename: Wine deletes a file renamed
    // while marked when it is closed, under its new name.
    if (deleteMarkSet(handle, false)) {
        if (output->held != nullptr) {
            // The name can only be replaced once nobody holds its file.
            std::fclose(output->held);
            output->held = nullptr;
        }
        DWORD error = newFileRename(output);
        if (error == 0) {
            placing = OutputPlacing::kPlaced;
        } else {
            // Marked again: the close removes it, and the name is as it was
            // (an older output, closed, unchanged).
            deleteMarkSet(handle, true);
            if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
                placing = OutputPlacing::kNameChanged;
            }
        }
    }
    outputRelease(output);
    interruptEndsAllow();
    return placing;
}

void outputFileDiscard(OutputFile* output) {
    outputRelease(output);
}

int64_t outputCloseKeepingFile(OutputFile* output) {
    if (output->beside) {
        outputRelease(output);
        return -1;
    }
    // The stream's close tries its buffer once more; the file stays open
    // through a duplicate, with no seek on the stream: after a failed write,
    // a seek would try the failed buffer again and move the file's end.
    output->kept = _dup(_fileno(output->stream));
    std::fclose(output->stream);
    output->stream = nullptr;
    if (output->kept == -1) {
        return -1;
    }
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(output->kept));
    LARGE_INTEGER size;
    if (GetFileType(handle) != FILE_TYPE_DISK || GetFileSizeEx(handle, &size) == 0) {
        _close(output->kept);
        output->kept = -1;
        return -1;
    }
    return size.QuadPart;
}

int keptFileFinish(OutputFile* output, const void* bytes, size_t count, int64_t length) {
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(output->kept));
    // A write at an offset given with it, as pwrite.
    OVERLAPPED at = {};
    DWORD written = 0;
    bool done =
        WriteFile(handle, bytes, static_cast<DWORD>(count), &written, &at) != 0 && written == count;
    FILE_END_OF_FILE_INFO end;
    end.EndOfFile.QuadPart = length;
    done = done && SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end) != 0;
    _close(output->kept);
    output->kept = -1;
    return done ? 0 : -1;
}
