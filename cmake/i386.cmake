# Cross build for Linux on 32-bit x86 (i386), where long, size_t and,
# without large-file support, off_t are 32 bits wide.
# Its tests run under qemu-i386.
set(KENROW_CROSS_PROCESSOR i686)
set(KENROW_CROSS_TRIPLE i686-linux-gnu)
set(KENROW_QEMU_ARCH i386)
set(KENROW_DEB_ARCH i386)
# Programs run on the system's own i386 libraries (Debian's i386 architecture:
# libc6:i386, libstdc++6:i386), as on a real i386 system. Under qemu-i386 the
# cross toolchain's older C library never returns from creating a thread,
# which the tests' pipe producers need.
set(KENROW_QEMU_ROOT /)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)
