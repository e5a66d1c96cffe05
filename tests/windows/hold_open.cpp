// Holds a file open the way another program would, for the tests that run
// the Windows command beside it: "write" opens it for writing, letting
// others read it (an editor saving, a recorder filling it); "read" opens it
// for reading, letting others read it (a player). Prints "held" once the
// file is open, then keeps it for the given number of seconds.
//
// "pipe" serves the named pipe PATH instead, one client at a time, printing
// "held" once it listens and "connection: TEXT" for each client with what
// that client wrote, until one writes "end" or the seconds have passed;
// "send" is such a client, writing TEXT to the pipe PATH.
//
// "cat" writes the bytes of PATH to standard output as they are, a producer
// for the left side of a cmd pipeline (Wine's `type` converts text).
//
//   hold_open.exe read|write PATH SECONDS
//   hold_open.exe pipe PATH SECONDS
//   hold_open.exe send PATH TEXT
//   hold_open.exe cat PATH
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>

namespace {

int pipeServe(const wchar_t* name, DWORD seconds) {
    ULONGLONG deadline = GetTickCount64() + seconds * 1000ull;
    bool listening = false;
    while (GetTickCount64() < deadline) {
        HANDLE pipe = CreateNamedPipeW(name, PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED,
                                       PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
        if (pipe == INVALID_HANDLE_VALUE) {
            std::fprintf(stderr, "hold_open: cannot make the pipe (error %lu)\n", GetLastError());
            return 1;
        }
        if (!listening) {
            std::printf("held\n");
            std::fflush(stdout);
            listening = true;
        }
        OVERLAPPED overlapped{};
        overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        bool connected = ConnectNamedPipe(pipe, &overlapped) != 0;
        DWORD error = GetLastError();
        if (!connected && error == ERROR_IO_PENDING) {
            ULONGLONG now = GetTickCount64();
            DWORD wait = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
            DWORD ignored = 0;
            connected = WaitForSingleObject(overlapped.hEvent, wait) == WAIT_OBJECT_0 &&
                        GetOverlappedResult(pipe, &overlapped, &ignored, FALSE) != 0;
        } else if (!connected && error == ERROR_PIPE_CONNECTED) {
            connected = true;
        }
        std::string text;
        if (connected) {
            char buffer[256];
            DWORD count = 0;
            for (;;) {
                OVERLAPPED readDone{};
                readDone.hEvent = overlapped.hEvent;
                ResetEvent(readDone.hEvent);
                bool done = ReadFile(pipe, buffer, sizeof buffer, &count, &readDone) != 0;
                if (!done && GetLastError() == ERROR_IO_PENDING) {
                    done = GetOverlappedResult(pipe, &readDone, &count, TRUE) != 0;
                }
                if (!done || count == 0) {
                    break;
                }
                text.append(buffer, count);
            }
            std::printf("connection: %s\n", text.c_str());
            std::fflush(stdout);
        }
        CancelIo(pipe);
        CloseHandle(overlapped.hEvent);
        DisconnectNamedPipe(pipe);
        CloseHandle(pipe);
        if (text == "end") {
            return 0;
        }
    }
    return 0;
}

int pipeSend(const wchar_t* name, const wchar_t* text) {
    HANDLE pipe = INVALID_HANDLE_VALUE;
    for (int i = 0; i < 100 && pipe == INVALID_HANDLE_VALUE; ++i) {
        pipe = CreateFileW(name, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (pipe == INVALID_HANDLE_VALUE) {
            WaitNamedPipeW(name, 100);
        }
    }
    if (pipe == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "hold_open: cannot reach the pipe (error %lu)\n", GetLastError());
        return 1;
    }
    char bytes[256];
    int count = WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, sizeof bytes, nullptr, nullptr);
    DWORD written = 0;
    WriteFile(pipe, bytes, count > 0 ? static_cast<DWORD>(count - 1) : 0, &written, nullptr);
    CloseHandle(pipe);
    return 0;
}

int cat(const wchar_t* name) {
    HANDLE file = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "hold_open: cannot open (error %lu)\n", GetLastError());
        return 1;
    }
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    char buffer[4096];
    DWORD count = 0;
    DWORD written = 0;
    while (ReadFile(file, buffer, sizeof buffer, &count, nullptr) != 0 && count > 0 &&
           WriteFile(out, buffer, count, &written, nullptr) != 0) {
    }
    CloseHandle(file);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 4 && std::wcscmp(argv[1], L"pipe") == 0) {
        return pipeServe(argv[2], static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10)));
    }
    if (argc == 4 && std::wcscmp(argv[1], L"send") == 0) {
        return pipeSend(argv[2], argv[3]);
    }
    if (argc == 3 && std::wcscmp(argv[1], L"cat") == 0) {
        return cat(argv[2]);
    }
    if (argc != 4 || (std::wcscmp(argv[1], L"read") != 0 && std::wcscmp(argv[1], L"write") != 0)) {
        std::fprintf(stderr,
                     "usage: hold_open read|write PATH SECONDS, hold_open pipe PATH SECONDS, "
                     "hold_open send PATH TEXT, hold_open cat PATH\n");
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
