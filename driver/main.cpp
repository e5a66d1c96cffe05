// The entry point: the one place outside platform/ that knows which system it
// runs on, since the system decides how the arguments arrive. It turns them
// into path records before anything else sees them, and on Windows catches
// the console's events before anything else happens.
#include "driver/kenrow.h"

#ifdef _WIN32
#include "platform/interrupt.h"

namespace {

// The echoed spellings of the two names. Static: the program uses no heap of
// its own, and they are too large for a comfortable stack.
char shownFirst[kShownPathBytes];
char shownSecond[kShownPathBytes];
char shownThird[kShownPathBytes];

}  // namespace

// Built with -municode: the arguments arrive as the UTF-16 the system holds,
// not as their ANSI best fit, which loses every character the code page lacks.
int wmain(int argc, wchar_t** argv) {
    if (argc != 3 && argc != 4) {
        return kenrowMain(argc, nullptr);
    }
    // A run catches the console's Ctrl-C, Ctrl-Break and close from its
    // first moment: before the handler is in place, Windows' default ends
    // the command (and Wine's exits with status 0, a success), even while it
    // waits for the header of a pipe. On POSIX each signal's default action
    // ends the command as asked until the conversion catches it.
    interruptsCatch();
    const FilePath paths[] = {filePathFromWide(argv[1], shownFirst),
                              filePathFromWide(argv[2], shownSecond),
                              argc == 4 ? filePathFromWide(argv[3], shownThird) : FilePath{}};
    return kenrowMain(argc, paths);
}
#else
// A POSIX name is the bytes given.
int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        return kenrowMain(argc, nullptr);
    }
    const FilePath paths[] = {FilePath{argv[1], nullptr}, FilePath{argv[2], nullptr},
                              FilePath{argc == 4 ? argv[3] : nullptr, nullptr}};
    return kenrowMain(argc, paths);
}
#endif
