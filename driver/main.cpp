#include "driver/kenrow.h"

#ifdef _WIN32
// Built with -municode: the arguments arrive as the UTF-16 the system holds,
// not as their ANSI best fit, which loses every character the code page lacks.
int wmain(int argc, wchar_t** argv) {
    return kenrowMain(argc, argv);
}
#else
int main(int argc, char** argv) {
    return kenrowMain(argc, argv);
}
#endif
