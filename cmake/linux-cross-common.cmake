# Shared part of the Linux cross toolchains: Debian's cross compilers for
# KENROW_CROSS_TRIPLE, its libraries under /usr/<triple>, and qemu-user to run
# what they build. The including file sets KENROW_CROSS_PROCESSOR (CMake's
# name for the processor), KENROW_CROSS_TRIPLE, KENROW_QEMU_ARCH (qemu-<arch>)
# and KENROW_DEB_ARCH (Debian's name for the architecture, which the .deb
# carries), KENROW_RPM_ARCH (rpm's name for it, which the RPM carries),
# KENROW_MULTIARCH (Debian's multiarch triple) and
# KENROW_CROSS_LOADER (where the system's own loader for the target lives).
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
#
# Which libraries the programs run on: the system's own libraries of the
# target architecture (Debian's multiarch libc6:<arch> and libstdc++6:<arch>)
# where they are installed, as on a real system of that architecture, and
# otherwise the cross toolchain's, under /usr/<triple>. Never a mix: the cross
# toolchain's loader finds the system's newer C library through the shared
# library cache as soon as it is installed, and a program run on that mix
# never returns from creating a thread.
if(EXISTS ${KENROW_CROSS_LOADER} AND EXISTS /usr/lib/${KENROW_MULTIARCH}/libstdc++.so.6)
    set(KENROW_QEMU_ROOT /)
else()
    if(EXISTS ${KENROW_CROSS_LOADER})
        message(WARNING "kenrow: ${KENROW_CROSS_LOADER} is installed but not libstdc++6 for "
                        "${KENROW_DEB_ARCH}: install libstdc++6:${KENROW_DEB_ARCH}, or the tests "
                        "run on a mix of two C libraries and hang")
    endif()
    set(KENROW_QEMU_ROOT /usr/${KENROW_CROSS_TRIPLE})
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-${KENROW_QEMU_ARCH} -L ${KENROW_QEMU_ROOT})
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${KENROW_DEB_ARCH})
set(CPACK_RPM_PACKAGE_ARCHITECTURE ${KENROW_RPM_ARCH})
