#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <windows.h>

#include <cstring>
#include <cwchar>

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

// A full path as GetFullPathNameW gives it. Static: the program uses no heap
// of its own, and 64 KiB is too much for a comfortable stack.
constexpr DWORD kFullPathUnits = 32768;
wchar_t fullPath[kFullPathUnits];

// Whether the `length` units at `name` spell `known`, in any case.
bool nameIs(const wchar_t* name, size_t length, const wchar_t* known) {
    return std::wcslen(known) == length && _wcsnicmp(name, known, length) == 0;
}

// The length of the path component at `name`, up to a backslash or the end.
size_t componentLength(const wchar_t* name) {
    return std::wcscspn(name, L"\\");
}

// What a full path names where the name alone tells, without opening it:
// kPipe for a named pipe or mailslot, on this machine (\\.\pipe\x,
// \\?\pipe\x) or another (\\host\pipe\x, \\?\UNC\host\mailslot\x);
// a console, NUL or another device for a single name in the device namespace
// (\\.\COM1, which is what GetFullPathNameW makes of COM1, or of COM1.wav
// where the system reserves that name; \\.\C: or \\.\PhysicalDrive0, a
// disk itself). kUnknown for a name in a file system (C:\x, \\?\C:\x,
// \\host\share\x, \\?\Volume{...}\x), which only the system can answer for.
FileKind nameKind(const wchar_t* full) {
    if (full[0] != L'\\' || full[1] != L'\\') {
        return FileKind::kUnknown;
    }
    const wchar_t* rest = full + 2;
    bool deviceNamespace = (rest[0] == L'.' || rest[0] == L'?') && rest[1] == L'\\';
    if (deviceNamespace) {
        rest += 2;
        size_t length = componentLength(rest);
        if (nameIs(rest, length, L"UNC") && rest[length] == L'\\') {
            rest += length + 1;
            deviceNamespace = false;
        }
    }
    if (!deviceNamespace) {
        // \\host\share: the share of named pipes or mailslots on that host.
        size_t hostLength = componentLength(rest);
        if (rest[hostLength] != L'\\') {
            return FileKind::kUnknown;
        }
        const wchar_t* share = rest + hostLength + 1;
        size_t length = componentLength(share);
        bool pipes = nameIs(share, length, L"pipe") || nameIs(share, length, L"mailslot");
        return pipes ? FileKind::kPipe : FileKind::kUnknown;
    }
    size_t length = componentLength(rest);
    if (nameIs(rest, length, L"pipe") || nameIs(rest, length, L"mailslot")) {
        return FileKind::kPipe;
    }
    // A path inside: a drive (C:\x), a volume ({...}\x) or any other
    // object's file system.
    if (length == 0 || rest[length] == L'\\') {
        return FileKind::kUnknown;
    }
    if (nameIs(rest, length, L"NUL")) {
        return FileKind::kNullDevice;
    }
    if (nameIs(rest, length, L"CON") || nameIs(rest, length, L"CONIN$") ||
        nameIs(rest, length, L"CONOUT$")) {
        return FileKind::kTerminal;
    }
    return FileKind::kOtherDevice;
}

}  // namespace

bool inputWouldWait(const FileFacts& facts) {
    return facts.kind == FileKind::kTerminal || facts.kind == FileKind::kOtherDevice;
}

bool outputDeviceRefused(const FileFacts& facts) {
    return facts.kind == FileKind::kOtherDevice;
}

FileFacts pathFacts(const FilePath& path) {
    DWORD units = GetFullPathNameW(path.wide, kFullPathUnits, fullPath, nullptr);
    FileKind named = units > 0 && units < kFullPathUnits ? nameKind(fullPath) : FileKind::kUnknown;
    if (named != FileKind::kUnknown) {
        return FileFacts{named, FileIdentity{}};
    }
    // A file system's name. No access but the attributes: opening this way
    // neither creates nor changes the file, and is not refused for a file
    // another program holds.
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

int standardInputLock(StandardInputLock* lock) {
    *lock = StandardInputLock{};
    HANDLE standard = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdin)));
    if (standard == INVALID_HANDLE_VALUE || GetFileType(standard) != FILE_TYPE_DISK) {
        return 0;
    }
    // A handle of its own on the same file, with a named input's sharing: no
    // one may write the file while it is open, and no one who is writing it
    // lets it open. Not LockFileEx, whose region locks would make another
    // program's writes fail half-way rather than its open.
    HANDLE fresh = ReOpenFile(standard, GENERIC_READ, FILE_SHARE_READ, 0);
    if (fresh == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ? -1 : 0;
    }
    // The same file by construction; where Windows gives both identities,
    // they must agree.
    BY_HANDLE_FILE_INFORMATION standardInfo;
    BY_HANDLE_FILE_INFORMATION freshInfo;
    if (GetFileInformationByHandle(standard, &standardInfo) != 0 &&
        GetFileInformationByHandle(fresh, &freshInfo) != 0 &&
        (standardInfo.dwVolumeSerialNumber != freshInfo.dwVolumeSerialNumber ||
         standardInfo.nFileIndexHigh != freshInfo.nFileIndexHigh ||
         standardInfo.nFileIndexLow != freshInfo.nFileIndexLow)) {
        CloseHandle(fresh);
        return 0;
    }
    lock->held = true;
    lock->handle = fresh;
    return 0;
}

void standardInputUnlock(StandardInputLock* lock) {
    if (lock->held) {
        CloseHandle(lock->handle);
    }
    *lock = StandardInputLock{};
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
