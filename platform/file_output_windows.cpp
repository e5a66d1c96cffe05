#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/file_output.h"

// Windows writes every output in place, emptied once judged: the file is
// held with no sharing from the open on, so another holder is refused there.

int outputFileOpen(const FilePath& path, bool create, OutputFile* output) {
    *output = OutputFile{};
    output->directory = -1;
    output->kept = -1;
    output->created = create;
    // Shared with no one: a sharing violation, which another run holding the
    // file gets, is refused here, before anything is emptied.
    HANDLE handle =
        CreateFileW(path.wide, GENERIC_WRITE, 0, nullptr, create ? CREATE_NEW : OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return -1;
    }
    int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY | _O_WRONLY);
    if (descriptor == -1) {
        CloseHandle(handle);
        return -1;
    }
    output->stream = _fdopen(descriptor, "wb");
    if (output->stream == nullptr) {
        _close(descriptor);
        return -1;
    }
    return 0;
}

FileFacts outputFileFacts(const OutputFile& output) {
    return openFileFacts(output.stream);
}

bool outputLooksLikeInput(const OutputFile&, std::FILE*) {
    return false;
}

int outputFileClaim(OutputFile* output) {
    // Ours since the open, as far as share modes go; a device has nothing to
    // empty. A run reading this file as `-` shares it with everyone and holds
    // a shared byte-range lock instead: an exclusive one cannot be had then,
    // and the file is left as it was. Only tried, then let go of: held, it
    // would fail every other program's reads of the output for as long as
    // the command writes it.
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(output->stream)));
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
    return SetEndOfFile(handle) != 0 ? 0 : -1;
}

OutputPlacing outputFilePlace(OutputFile* output, std::FILE*) {
    bool closed = std::fclose(output->stream) == 0;
    output->stream = nullptr;
    return closed ? OutputPlacing::kPlaced : OutputPlacing::kFailed;
}

void outputFileDiscard(OutputFile* output) {
    if (output->stream != nullptr) {
        std::fclose(output->stream);
        output->stream = nullptr;
    }
}

int64_t outputCloseKeepingFile(OutputFile* output) {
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
