// Starts a program with arguments of UTF-16 units no terminal can type (lone
// surrogates, runs of them as long as a command line holds), for the tests
// that run the Windows command on a console: the program inherits this
// process's console and standard handles. Each argument after the program
// is spelled in ASCII: {XXXX} stands for the unit of hexadecimal value XXXX,
// {XXXX*N} for N of them, and any other character for itself. Once the
// program has ended, prints "status 0xXXXXXXXX" with its exit code, and exits
// with that code.
//
//   run_units.exe PROGRAM ARGUMENT...
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

// The units an argument's spelling stands for, or false for a malformed one.
bool unitsRead(const wchar_t* spelling, std::wstring* units) {
    for (const wchar_t* at = spelling; *at != L'\0';) {
        if (*at != L'{') {
            units->push_back(*at++);
            continue;
        }
        wchar_t* end = nullptr;
        unsigned long unit = std::wcstoul(at + 1, &end, 16);
        unsigned long count = 1;
        if (*end == L'*') {
            count = std::wcstoul(end + 1, &end, 10);
        }
        if (*end != L'}' || unit > 0xFFFF) {
            return false;
        }
        units->append(count, static_cast<wchar_t>(unit));
        at = end + 1;
    }
    return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: run_units PROGRAM ARGUMENT...\n");
        return 2;
    }
    // Each argument quoted, as the C runtime reads a command line back: no
    // spelling here holds a quote, and a backslash before the closing quote
    // is doubled.
    std::wstring line;
    for (int i = 1; i < argc; ++i) {
        std::wstring units;
        if (!unitsRead(argv[i], &units)) {
            std::fprintf(stderr, "run_units: malformed argument %d\n", i);
            return 2;
        }
        if (!units.empty() && units.back() == L'\\') {
            units.push_back(L'\\');
        }
        line += (i > 1 ? L" \"" : L"\"") + units + L"\"";
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &process) == 0) {
        std::fprintf(stderr, "run_units: cannot start (error %lu, %lu units)\n", GetLastError(),
                     static_cast<unsigned long>(line.size()));
        return 2;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    std::printf("status 0x%08lX\n", static_cast<unsigned long>(status));
    std::fflush(stdout);
    return static_cast<int>(status);
}
