# Cross build for 32-bit Windows, the platform the command is made for. Its
# tests run under 32-bit Wine where this machine can execute 32-bit code.
set(KENROW_MINGW_ARCH i686)
set(KENROW_WINE_LOADER /usr/lib/wine/wine)
set(KENROW_WINE_ARCH win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
# The loader of a 64-bit prefix, where the installer test also installs the
# 32-bit package, as on 64-bit Windows.
set(KENROW_WINE64_LOADER /usr/lib/wine/wine64)
