# Cross build for Linux on 32-bit ARM with hardware floating point,
# Debian's ARMv7 baseline (armhf: Raspberry Pi 2 and later; not Pi 1 or
# Zero, which are ARMv6).
# Its tests run under qemu-arm.
set(KENROW_CROSS_PROCESSOR arm)
set(KENROW_CROSS_TRIPLE arm-linux-gnueabihf)
set(KENROW_QEMU_ARCH arm)
set(KENROW_DEB_ARCH armhf)
set(KENROW_RPM_ARCH armv7hl)
set(KENROW_MULTIARCH arm-linux-gnueabihf)
set(KENROW_CROSS_LOADER /lib/ld-linux-armhf.so.3)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)
