#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <windows.h>

#include <cstring>
#include <cwchar>

#include "platform/file.h"
#include "platform/pipe_read_windows.h"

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

// Whether the `length` units at `name` spell `prefix` and then a number, in
// any case.
bool nameIsNumbered(const wchar_t* name, size_t length, const wchar_t* prefix) {
    size_t prefixLength = std::wcslen(prefix);
    if (length <= prefixLength || _wcsnicmp(name, prefix, prefixLength) != 0) {
        return false;
    }
    for (size_t i = prefixLength; i < length; ++i) {
        if (name[i] < L'0' || name[i] > L'9') {
            return false;
        }
    }
    return true;
}

bool nameIsPipes(const wchar_t* name, size_t length) {
    return nameIs(name, length, L"pipe") || nameIs(name, length, L"mailslot");
}

// A volume with a file system on it, as the kernel names it: a partition's
// volume or a volume shadow copy (a snapshot of one, which backups read).
bool nameIsVolume(const wchar_t* name, size_t length) {
    return nameIsNumbered(name, length, L"HarddiskVolume") ||
           nameIsNumbered(name, length, L"HarddiskVolumeShadowCopy");
}

// \\host\share: the share of named pipes or mailslots on that host, or a
// folder in a file system.
FileKind uncKind(const wchar_t* rest) {
    size_t hostLength = componentLength(rest);
    if (rest[hostLength] != L'\\') {
        return FileKind::kUnknown;
    }
    const wchar_t* share = rest + hostLength + 1;
    return nameIsPipes(share, componentLength(share)) ? FileKind::kPipe : FileKind::kUnknown;
}

// A name in the kernel's own namespace, from its root (\\?\GLOBALROOT\x is
// \x there): the pipe and mailslot file systems; a volume's file system;
// the device namespace under any of its names, whose rest is returned to be
// read on. Anything else there is no file the command can mean, and is not
// opened to find out what it is. Null, with `*kind` set, when the kind is
// known here.
const wchar_t* objectNameRead(const wchar_t* rest, FileKind* kind) {
    *kind = FileKind::kOtherDevice;
    size_t length = componentLength(rest);
    if (rest[length] != L'\\') {
        return nullptr;
    }
    if (nameIs(rest, length, L"??") || nameIs(rest, length, L"GLOBAL??") ||
        nameIs(rest, length, L"DosDevices")) {
        return rest + length + 1;
    }
    if (nameIs(rest, length, L"Device")) {
        const wchar_t* device = rest + length + 1;
        size_t deviceLength = componentLength(device);
        if (nameIs(device, deviceLength, L"NamedPipe") ||
            nameIs(device, deviceLength, L"Mailslot")) {
            *kind = FileKind::kPipe;
        } else if (nameIsVolume(device, deviceLength) && device[deviceLength] == L'\\') {
            *kind = FileKind::kUnknown;
        }
    }
    return nullptr;
}

// A name in the device namespace (\\.\x, \\?\x, \??\x): a named pipe or
// mailslot, here or on another host (\\?\UNC\host\pipe\x); a path in a file
// system, on a drive (C:\x), a volume ({...}\x) or a share
// (\\?\UNC\host\share\x), which only the system can answer for; the kernel's
// namespace through GLOBALROOT; a console, NUL or another device for a single
// name (\\.\COM1, which is what GetFullPathNameW makes of COM1, or of
// COM1.wav where the system reserves that name; \\.\C: or
// \\.\PhysicalDrive0, a disk itself). A path inside any other device is no
// file's either. Read in a loop: the namespaces lead into each other, as
// often as a name says.
FileKind deviceNamespaceKind(const wchar_t* rest) {
    for (;;) {
        size_t length = componentLength(rest);
        bool inside = rest[length] == L'\\';
        const wchar_t* next = rest + length + 1;
        if (nameIsPipes(rest, length)) {
            return FileKind::kPipe;
        }
        if (!inside) {
            if (nameIs(rest, length, L"NUL")) {
                return FileKind::kNullDevice;
            }
            if (nameIs(rest, length, L"CON") || nameIs(rest, length, L"CONIN$") ||
                nameIs(rest, length, L"CONOUT$")) {
                return FileKind::kTerminal;
            }
            return FileKind::kOtherDevice;
        }
        if (nameIs(rest, length, L"UNC")) {
            return uncKind(next);
        }
        if (nameIs(rest, length, L"GLOBALROOT")) {
            FileKind kind = FileKind::kOtherDevice;
            rest = objectNameRead(next, &kind);
            if (rest == nullptr) {
                return kind;
            }
            continue;
        }
        // The namespace itself, under the name sessions share.
        if (nameIs(rest, length, L"Global")) {
            rest = next;
            continue;
        }
        bool drive = length == 2 && rest[1] == L':' &&
                     ((rest[0] >= L'A' && rest[0] <= L'Z') || (rest[0] >= L'a' && rest[0] <= L'z'));
        bool volume =
            (length > 7 && _wcsnicmp(rest, L"Volume{", 7) == 0) || nameIsVolume(rest, length);
        return drive || volume ? FileKind::kUnknown : FileKind::kOtherDevice;
    }
}

// \??\: the device namespace in the kernel's own spelling, which CreateFileW
// passes on as it stands.
bool nameIsKernelSpelling(const wchar_t* name) {
    return std::wcsncmp(name, L"\\??\\", 4) == 0;
}

// What a name leads to where its spelling alone tells, without opening it:
// kPipe for a named pipe or mailslot, kNullDevice, kTerminal or kOtherDevice
// for a device, kUnknown for a name in a file system (C:\x, \\?\C:\x,
// \\host\share\x, \\?\Volume{...}\x), which only the system can answer for.
FileKind nameKind(const wchar_t* name) {
    if (nameIsKernelSpelling(name)) {
        return deviceNamespaceKind(name + 4);
    }
    if (name[0] != L'\\' || name[1] != L'\\') {
        return FileKind::kUnknown;
    }
    const wchar_t* rest = name + 2;
    if ((rest[0] == L'.' || rest[0] == L'?') && rest[1] == L'\\') {
        return deviceNamespaceKind(rest + 2);
    }
    return uncKind(rest);
}

}  // namespace

bool inputWouldWait(const FileFacts& facts) {
    return facts.kind == FileKind::kTerminal || facts.kind == FileKind::kOtherDevice;
}

bool outputDeviceRefused(const FileFacts& facts) {
    return facts.kind == FileKind::kOtherDevice;
}

FileFacts pathFacts(const FilePath& path) {
    // Judged as the system will open it: a name in the kernel's spelling as
    // given (GetFullPathNameW would make \??\pipe\x a folder of the current
    // drive, C:\??\pipe\x), any other by its full path, or as given where
    // that cannot be had.
    DWORD units = GetFullPathNameW(path.wide, kFullPathUnits, fullPath, nullptr);
    bool full = units > 0 && units < kFullPathUnits && !nameIsKernelSpelling(path.wide);
    FileKind named = nameKind(full ? fullPath : path.wide);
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

// The whole file, and anything it may grow to, as one byte-range lock region.
constexpr DWORD kWholeFileLow = MAXDWORD;
constexpr DWORD kWholeFileHigh = MAXDWORD;

int standardInputLock(StandardInputLock* lock) {
    *lock = StandardInputLock{};
    HANDLE standard = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdin)));
    if (standard == INVALID_HANDLE_VALUE || GetFileType(standard) != FILE_TYPE_DISK) {
        return 0;
    }
    // A handle of its own on the same file, sharing everything: whoever
    // handed the file over may hold it open for writing and with DELETE
    // access (a parent's read/write temporary file, cmd's pipeline file), and
    // a share mode cannot tell the caller's handles from another program's.
    // The hold is a shared byte-range lock over the whole file instead: no
    // one may write it through another handle while it is held (such writes
    // fail), and kenrow's own writers, which try an exclusive lock before
    // their first sample, are refused. Other programs may still open the
    // file; only their writes fail while the command reads it.
    HANDLE fresh = ReOpenFile(standard, GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
    if (fresh == INVALID_HANDLE_VALUE) {
        // Wine cannot reopen a handle it made from a Unix descriptor, and a
        // caller's own handle that denies read sharing refuses every
        // reopen: the file is read unheld, as it was handed over.
        return 0;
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
    // Not waiting: a file another holds an exclusive lock on is being
    // written, and is refused as a named input that another writes.
    OVERLAPPED whole = {};
    if (LockFileEx(fresh, LOCKFILE_FAIL_IMMEDIATELY, 0, kWholeFileLow, kWholeFileHigh, &whole) ==
        0) {
        DWORD error = GetLastError();
        CloseHandle(fresh);
        return error == ERROR_LOCK_VIOLATION ? -1 : 0;
    }
    lock->held = true;
    lock->handle = fresh;
    return 0;
}

void standardInputUnlock(StandardInputLock* lock) {
    if (lock->held) {
        OVERLAPPED whole = {};
        UnlockFileEx(lock->handle, 0, kWholeFileLow, kWholeFileHigh, &whole);
        CloseHandle(lock->handle);
    }
    *lock = StandardInputLock{};
}

size_t fileRead(std::FILE* file, void* buffer, size_t count, bool* failed) {
    // A pipe may stay quiet for as long as its producer likes: it is read in
    // a way Ctrl-C ends. A disk file's read always returns soon, and the
    // conversion sees the request between blocks.
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    if (handle != INVALID_HANDLE_VALUE && pipeReadTakes(handle)) {
        return pipeRead(handle, buffer, count, failed);
    }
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
