# Shared part of the Linux cross toolchains: Debian's cross compilers for
# KENROW_CROSS_TRIPLE, its libraries under /usr/<triple>, and qemu-user to run
# what they build. The including file sets KENROW_CROSS_PROCESSOR (CMake's
# name for the processor), KENROW_CROSS_TRIPLE, KENROW_QEMU_ARCH (qemu-<arch>)
# and KENROW_DEB_ARCH (Debian's name for the architecture, which the .deb
# carries), and may set KENROW_QEMU_ROOT, where qemu finds the target's loader
# and libraries (by default the cross toolchain's, /usr/<triple>).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${KENROW_CROSS_PROCESSOR})
set(CMAKE_C_COMPILER ${KENROW_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${KENROW_CROSS_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${KENROW_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The machines have no binfmt_misc: the kernel cannot start a foreign program
# by itself, so everything the build runs, and every command a test starts,
# goes through qemu, which finds the target's loader and libraries under -L.
if(NOT DEFINED KENROW_QEMU_ROOT)
    set(KENROW_QEMU_ROOT /usr/${KENROW_CROSS_TRIPLE})
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-${KENROW_QEMU_ARCH} -L ${KENROW_QEMU_ROOT})
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${KENROW_DEB_ARCH})
