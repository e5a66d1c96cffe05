# Shared part of the MinGW-w64 toolchains; the including file sets
# KENROW_MINGW_ARCH, and the Wine loader and prefix architecture that run its
# programs (KENROW_WINE_LOADER, KENROW_WINE_ARCH). The -posix compilers have
# the std::thread and std::mutex that GoogleTest needs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${KENROW_MINGW_ARCH})
set(CMAKE_C_COMPILER ${KENROW_MINGW_ARCH}-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER ${KENROW_MINGW_ARCH}-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER ${KENROW_MINGW_ARCH}-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${KENROW_MINGW_ARCH}-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Wine runs what the build makes: the test suite, inside a Wine prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR ${KENROW_WINE_LOADER})
