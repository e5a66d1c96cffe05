# Cross build for Linux on 64-bit ARM (arm64: Raspberry Pi 3 and later with
# a 64-bit system).
# Its tests run under qemu-aarch64.
set(KENROW_CROSS_PROCESSOR aarch64)
set(KENROW_CROSS_TRIPLE aarch64-linux-gnu)
set(KENROW_QEMU_ARCH aarch64)
set(KENROW_DEB_ARCH arm64)
set(KENROW_RPM_ARCH aarch64)
set(KENROW_MULTIARCH aarch64-linux-gnu)
set(KENROW_CROSS_LOADER /lib/ld-linux-aarch64.so.1)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)
