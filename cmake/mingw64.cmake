# Cross build for 64-bit Windows; its tests run under Wine.
set(KENROW_MINGW_ARCH x86_64)
set(KENROW_WINE_LOADER /usr/lib/wine/wine64)
set(KENROW_WINE_ARCH win64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
