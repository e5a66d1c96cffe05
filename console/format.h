// The texts the command prints and the conversions in them, read the same way
// twice: by the compiler, which checks every call's arguments against its
// format, and by the printer, which walks the format at run time.
//
// The printer takes its arguments through a va_list, which trusts the caller
// blindly: a name given as `const char*` where a path is expected, or a path
// where a number is, would compile and crash. So reportPrint and errorPrint
// take their format as a PrintFormat, whose constructor is consteval: every
// call is checked while it compiles, conversion by conversion, and a wrong
// type, a wrong order or a wrong count of arguments stops the compile with one
// of the messages below.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include "platform/path.h"

// A text in its two spellings, both made by the compiler from the one UTF-8
// literal in the source: the build's bytes (Shift_JIS through -fexec-charset,
// or UTF-8) and UTF-8. (The build compiles with -fno-char8_t, so that u8""
// stays an array of char.)
struct ConsoleText {
    const char* bytes;
    const char* utf8;
};

#define KENROW_TEXT(literal) (ConsoleText{literal, u8##literal})

// What one conversion takes from the arguments, as the exact type the caller
// passes (the call sites convert explicitly, so that a field's width never
// decides what the printer reads):
enum class FormatArgument {
    none,             // %%: prints '%' and takes nothing
    path,             // %s: const FilePath*, printed as the path
    fileByte,         // %c: a byte read from a file, as char (or int)
    integer,          // %d: int
    unsignedInteger,  // %u, %X: unsigned
    longInteger,      // %ld: long
    unsignedLong,     // %lu, %lX: unsigned long
    malformed,        // anything else; no call with it compiles
};

// The longest conversion, from its '%' to its letter: the printer copies each
// numeric one, with a terminator, for snprintf.
constexpr size_t kFormatConversionMaxBytes = 15;

// The widest field a numeric conversion may ask for: the printer formats a
// number into a buffer that holds this many characters, or the longest
// number (a 64-bit long: 20 characters with its sign), and a terminator.
constexpr size_t kFormatWidthMax = 20;

struct FormatConversion {
    size_t length;  // from the '%' through the letter (or to the terminator)
    FormatArgument argument;
};

// Reads the conversion that starts at `percent`, a '%': flags and width, an
// optional 'l', the letter. In Shift_JIS as in UTF-8 a '%' byte is always the
// character itself, never part of another.
constexpr FormatConversion formatConversionRead(const char* percent) {
    size_t length = 1;
    size_t width = 0;
    for (char c = percent[length];
         c == '-' || c == '+' || c == ' ' || c == '#' || (c >= '0' && c <= '9');
         c = percent[length]) {
        bool digit = c >= '0' && c <= '9';
        if (!digit) {
            width = 0;
        } else if (width <= kFormatWidthMax) {
            width = width * 10 + static_cast<size_t>(c - '0');
        }
        ++length;
    }
    bool plain = length == 1;
    bool isLong = percent[length] == 'l';
    length += isLong ? 1 : 0;
    char letter = percent[length];
    if (letter == '\0') {
        return {length, FormatArgument::malformed};
    }
    ++length;
    FormatArgument argument = FormatArgument::malformed;
    switch (letter) {
        case '%':
            argument = plain && !isLong ? FormatArgument::none : FormatArgument::malformed;
            break;
        case 's':
            argument = plain && !isLong ? FormatArgument::path : FormatArgument::malformed;
            break;
        case 'c':
            argument = plain && !isLong ? FormatArgument::fileByte : FormatArgument::malformed;
            break;
        case 'd':
            argument = isLong ? FormatArgument::longInteger : FormatArgument::integer;
            break;
        case 'u':
        case 'X':
            argument = isLong ? FormatArgument::unsignedLong : FormatArgument::unsignedInteger;
            break;
        default:
            break;
    }
    if (length > kFormatConversionMaxBytes || width > kFormatWidthMax) {
        argument = FormatArgument::malformed;
    }
    return {length, argument};
}

// Whether an argument of type `Given` is what `argument` reads.
template <typename Given>
constexpr bool formatArgumentFits(FormatArgument argument) {
    switch (argument) {
        case FormatArgument::path:
            return std::is_same_v<Given, const FilePath*>;
        case FormatArgument::fileByte:
            return std::is_same_v<Given, char> || std::is_same_v<Given, unsigned char> ||
                   std::is_same_v<Given, signed char> || std::is_same_v<Given, int>;
        case FormatArgument::integer:
            return std::is_same_v<Given, int>;
        case FormatArgument::unsignedInteger:
            return std::is_same_v<Given, unsigned>;
        case FormatArgument::longInteger:
            return std::is_same_v<Given, long>;
        case FormatArgument::unsignedLong:
            return std::is_same_v<Given, unsigned long>;
        default:
            return false;
    }
}

// The check's messages. Each is a function the compiler cannot run, called
// only when the check fails: the compile stops there, naming it (and, for a
// wrong argument, its place among the arguments, counted from 1, and its
// type).
inline void printFormatHasAnUnknownConversion() {}
inline void printCallHasTooFewArguments() {}
inline void printCallHasTooManyArguments() {}
template <int Argument, typename Given>
void printArgumentDoesNotFitItsConversion() {}

template <int Argument, typename Given>
constexpr void formatArgumentCheck(FormatArgument wanted) {
    if (!formatArgumentFits<Given>(wanted)) {
        printArgumentDoesNotFitItsConversion<Argument, Given>();
    }
}

template <typename... Args>
constexpr void formatCheck(const char* text) {
    constexpr size_t kCount = sizeof...(Args);
    FormatArgument wanted[kCount + 1] = {};
    size_t conversions = 0;
    while (*text != '\0') {
        if (*text != '%') {
            ++text;
            continue;
        }
        FormatConversion conversion = formatConversionRead(text);
        if (conversion.argument == FormatArgument::malformed) {
            printFormatHasAnUnknownConversion();
        } else if (conversion.argument != FormatArgument::none) {
            if (conversions == kCount) {
                printCallHasTooFewArguments();
            }
            wanted[conversions++] = conversion.argument;
        }
        text += conversion.length;
    }
    if (conversions < kCount) {
        printCallHasTooManyArguments();
    }
    auto eachArgument = [&wanted]<size_t... Index>(std::index_sequence<Index...>) {
        (formatArgumentCheck<static_cast<int>(Index) + 1, Args>(wanted[Index]), ...);
    };
    eachArgument(std::index_sequence_for<Args...>{});
}

// A format checked, while the call compiles, against the types of the
// arguments that follow it. Made only from a KENROW_TEXT literal.
template <typename... Args>
struct PrintFormat {
    ConsoleText text;

    // Not explicit: the call sites pass KENROW_TEXT(...) as it is.
    consteval PrintFormat(ConsoleText format) : text(format) {
        formatCheck<Args...>(format.bytes);
        formatCheck<Args...>(format.utf8);
    }
};
