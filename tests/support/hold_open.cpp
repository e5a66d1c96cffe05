// Holds a file open the way another program would, for the tests that run
// the Windows command beside it: "write" opens it for writing, letting
// others read it (an editor saving, a recorder filling it); "read" opens it
// for reading, letting others read it (a player). Prints "held" once the
// file is open, then keeps it for the given number of seconds.
//
//   hold_open.exe read|write PATH SECONDS
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <cwctype>

int wmain(int argc, wchar_t** argv) {
    if (argc != 4 || (std::wcscmp(argv[1], L"read") != 0 && std::wcscmp(argv[1], L"write") != 0)) {
        std::fprintf(stderr, "usage: hold_open read|write PATH SECONDS\n");
        return 2;
    }
    bool write = std::wcscmp(argv[1], L"write") == 0;
    HANDLE handle = CreateFileW(argv[2], write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "hold_open: cannot open (error %lu)\n", GetLastError());
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    Sleep(static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10)) * 1000);
    CloseHandle(handle);
    return 0;
}
