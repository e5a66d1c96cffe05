# Cross build for Linux on IBM Z (s390x), the big-endian one: it proves
# the byte-by-byte decoding.
# Its tests run under qemu-s390x.
set(KENROW_CROSS_PROCESSOR s390x)
set(KENROW_CROSS_TRIPLE s390x-linux-gnu)
set(KENROW_QEMU_ARCH s390x)
set(KENROW_DEB_ARCH s390x)
set(KENROW_RPM_ARCH s390x)
set(KENROW_MULTIARCH s390x-linux-gnu)
set(KENROW_CROSS_LOADER /lib/ld64.so.1)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)
