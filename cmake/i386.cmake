# Cross build for Linux on 32-bit x86 (i386), where long, size_t and,
# without large-file support, off_t are 32 bits wide.
# Its tests run under qemu-i386.
set(KENROW_CROSS_PROCESSOR i686)
set(KENROW_CROSS_TRIPLE i686-linux-gnu)
set(KENROW_QEMU_ARCH i386)
set(KENROW_DEB_ARCH i386)
set(KENROW_RPM_ARCH i686)
set(KENROW_MULTIARCH i386-linux-gnu)
set(KENROW_CROSS_LOADER /lib/ld-linux.so.2)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)
