/*
 * Creates, reads, checks and makes test files and folders by path strings passed straight to the C
 * runtime. On POSIX and for narrow names on Windows that is fopen and mkdir, and on Windows wide
 * names go through _wfopen and _wmkdir. One template each for writing, reading and existence
 * serves both kinds of name; overload resolution on the path type picks the matching openFile and
 * describe. Failures to write or make a folder are reported through ADD_FAILURE, so the test goes
 * on and fails at its end, while reads and lookups report through their return values.
 */
#include "support/names.h"

#include <gtest/gtest.h>

#include <cstdio>

#ifdef _WIN32
#include <direct.h>
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace names {

bool shiftJisNamesWork(std::string* why) {
#ifdef _WIN32
    // On Windows a narrow name is read in the ANSI code page, so Shift_JIS bytes survive only when
    // that page is 932; on POSIX this check is skipped and the answer is always true.
    UINT codePage = GetACP();
    if (codePage != 932) {
        *why = "the ANSI code page is " + std::to_string(codePage) +
               ", not 932: Shift_JIS names cannot pass (under Wine, set LC_ALL=ja_JP.UTF-8 "
               "with that locale installed)";
        return false;
    }
#else
    (void)why;
#endif
    return true;
}

std::string inside(const std::filesystem::path& dir, const std::string& name) {
    // Joined as a plain string rather than a path, so the bytes of `name` are never converted:
    // "/tmp/w" and "a.wav" give "/tmp/w/a.wav" on POSIX.
    return dir.string() + kSeparator + name;
}

namespace {

std::FILE* openFile(const std::string& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

const std::string& describe(const std::string& path) {
    return path;
}

#ifdef _WIN32
std::FILE* openFile(const std::wstring& path, const char* mode) {
    // Only the two modes used here are mapped: "rb" as itself, and anything else as "wb".
    return _wfopen(path.c_str(), std::string(mode) == "rb" ? L"rb" : L"wb");
}

std::string describe(const std::wstring& path) {
    return ansiOf(path);
}
#endif

template <typename Name>
void writeAny(const Name& path, const std::string& bytes) {
    std::FILE* file = openFile(path, "wb");
    bool written =
        file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose is checked too, because buffered bytes may fail to reach the file only when it is
    // closed.
    if (file != nullptr && std::fclose(file) != 0) {
        written = false;
    }
    if (!written) {
        ADD_FAILURE() << "cannot write " << describe(path);
    }
}

template <typename Name>
std::string readAny(const Name& path) {
    std::string bytes;
    std::FILE* file = openFile(path, "rb");
    // A file that cannot be opened reads as empty, the same as an empty file.
    if (file == nullptr) {
        return bytes;
    }
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        bytes.append(buffer, n);
    }
    std::fclose(file);
    return bytes;
}

template <typename Name>
bool existsAny(const Name& path) {
    // A file counts as present only if it can be opened for reading.
    std::FILE* file = openFile(path, "rb");
    if (file != nullptr) {
        std::fclose(file);
    }
    return file != nullptr;
}

}  // namespace

void writeFile(const std::string& path, const std::string& bytes) {
    writeAny(path, bytes);
}

std::string readFile(const std::string& path) {
    return readAny(path);
}

bool exists(const std::string& path) {
    return existsAny(path);
}

void makeFolder(const std::string& path) {
#ifdef _WIN32
    // Fails, and so reports, when the folder already exists.
    int made = _mkdir(path.c_str());
#else
    int made = mkdir(path.c_str(), 0755);
#endif
    if (made != 0) {
        ADD_FAILURE() << "cannot make folder " << path;
    }
}

#ifdef _WIN32
void writeFile(const std::wstring& path, const std::string& bytes) {
    writeAny(path, bytes);
}

std::string readFile(const std::wstring& path) {
    return readAny(path);
}

bool exists(const std::wstring& path) {
    return existsAny(path);
}

void makeFolder(const std::wstring& path) {
    if (_wmkdir(path.c_str()) != 0) {
        ADD_FAILURE() << "cannot make folder " << ansiOf(path);
    }
}

std::string ansiOf(const std::wstring& wide) {
    int size = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, bytes.data(), size, nullptr, nullptr);
    bytes.resize(bytes.empty() ? 0 : bytes.size() - 1);
    return bytes;
}
#endif

}  // namespace names
