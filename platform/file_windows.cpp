#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <windows.h>

#include <cstring>

#include "platform/file.h"

namespace {

// The identity Windows keeps for an open handle. GetFileInformationByHandle
// answers on every version since Windows 7; where it does not (Wine, for a
// standard handle made from a Unix descriptor), the file ID information of
// Windows 8 and later may, sometimes without the volume. Volumes are compared
// on the 32 bits both calls give.
FileIdentity handleIdentity(HANDLE handle) {
    FileIdentity identity{};
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(handle, &info) != 0) {
        identity.known = true;
        identity.volumeKnown = true;
        identity.volume = info.dwVolumeSerialNumber;
        identity.idLow = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
        return identity;
    }
    FILE_ID_INFO idInfo;
    if (GetFileInformationByHandleEx(handle, FileIdInfo, &idInfo, sizeof idInfo) != 0) {
        uint64_t low = 0;
        uint64_t high = 0;
        std::memcpy(&low, idInfo.FileId.Identifier, 8);
        std::memcpy(&high, idInfo.FileId.Identifier + 8, 8);
        identity.known = low != 0 || high != 0;
        identity.volume = idInfo.VolumeSerialNumber & 0xFFFFFFFFu;
        identity.volumeKnown = identity.volume != 0;
        identity.idLow = low;
        identity.idHigh = high;
    }
    return identity;
}

// Tells NUL from the character devices that would wait for input (AUX, COM
// ports), by the device type the kernel gives the handle. Asked of ntdll at
// run time: the executable imports nothing but KERNEL32 and msvcrt.
bool handleIsNullDevice(HANDLE handle) {
    struct IoStatus {
        void* status;
        ULONG_PTR information;
    };
    struct DeviceInformation {
        ULONG deviceType;
        ULONG characteristics;
    };
    using Query = LONG(WINAPI*)(HANDLE, IoStatus*, void*, ULONG, int);
    constexpr int kFileFsDeviceInformation = 4;
    constexpr ULONG kFileDeviceNull = 0x15;
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr) {
        return false;
    }
    Query query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryVolumeInformationFile")));
    IoStatus status{};
    DeviceInformation device{};
    return query != nullptr &&
           query(handle, &status, &device, sizeof device, kFileFsDeviceInformation) >= 0 &&
           device.deviceType == kFileDeviceNull;
}

FileFacts handleFacts(HANDLE handle) {
    FileFacts facts{FileKind::kUnknown, FileIdentity{}};
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return facts;
    }
    DWORD mode = 0;
    switch (GetFileType(handle)) {
        case FILE_TYPE_DISK: {
            facts.kind = FileKind::kDisk;
            FILE_BASIC_INFO basic;
            if (GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) != 0 &&
                (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                facts.kind = FileKind::kDirectory;
            }
            facts.identity = handleIdentity(handle);
            break;
        }
        case FILE_TYPE_PIPE:
            facts.kind = FileKind::kPipe;
            break;
        case FILE_TYPE_CHAR:
            // GetConsoleMode succeeds only on a console handle.
            facts.kind = GetConsoleMode(handle, &mode) != 0 ? FileKind::kTerminal
                         : handleIsNullDevice(handle)       ? FileKind::kNullDevice
                                                            : FileKind::kOtherDevice;
            break;
        default:
            break;
    }
    return facts;
}

}  // namespace

bool inputWouldWait(const FileFacts& facts) {
    return facts.kind == FileKind::kTerminal || facts.kind == FileKind::kOtherDevice;
}

FileFacts pathFacts(const FilePath& path) {
    // No access but the attributes: opening this way neither creates nor
    // changes the file, and is not refused for a file another program holds.
    HANDLE handle =
        CreateFileW(path.wide, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        return FileFacts{missing ? FileKind::kMissing : FileKind::kUnknown, FileIdentity{}};
    }
    FileFacts facts = handleFacts(handle);
    CloseHandle(handle);
    if (facts.kind == FileKind::kOtherDevice || facts.kind == FileKind::kNullDevice) {
        // A console answers GetConsoleMode only on a handle that may read it.
        // Read access alone: CON opened for reading and writing at once is
        // refused, while for reading it is the console's input, a console
        // all the same.
        HANDLE device = CreateFileW(path.wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
        if (device != INVALID_HANDLE_VALUE) {
            facts = handleFacts(device);
            CloseHandle(device);
        }
    }
    return facts;
}

FileFacts openFileFacts(std::FILE* file) {
    return handleFacts(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))));
}

FileFacts standardStreamFacts(int descriptor) {
    DWORD which = descriptor == 0   ? STD_INPUT_HANDLE
                  : descriptor == 1 ? STD_OUTPUT_HANDLE
                                    : STD_ERROR_HANDLE;
    return handleFacts(GetStdHandle(which));
}

std::FILE* inputFileOpen(const FilePath& path) {
    // Denying write sharing: a run converting this file into another, or any
    // other program, cannot change it while it is read.
    return _wfsopen(path.wide, L"rb", _SH_DENYWR);
}

std::FILE* outputFileOpen(const FilePath& path) {
    // Opened (or created) without truncation and shared with no one; a
    // sharing violation, which another run holding the file gets, is refused
    // here, before anything is emptied.
    HANDLE handle = CreateFileW(path.wide, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    // Emptied now that it is ours; a device has nothing to empty.
    if (GetFileType(handle) == FILE_TYPE_DISK && SetEndOfFile(handle) == 0) {
        CloseHandle(handle);
        return nullptr;
    }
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

size_t fileRead(std::FILE* file, void* buffer, size_t count, bool* failed) {
    // A Windows read is not cut short by Ctrl-C: the conversion sees the
    // request between blocks.
    size_t got = std::fread(buffer, 1, count, file);
    if (got < count && std::ferror(file) != 0) {
        *failed = true;
    }
    return got;
}

int streamSeek(std::FILE* stream, int64_t position) {
    return _fseeki64(stream, position, SEEK_SET) == 0 ? 0 : -1;
}

int64_t streamTell(std::FILE* stream) {
    return _ftelli64(stream);
}
