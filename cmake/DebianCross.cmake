# What the toolchain files debian-<arch>.cmake share: a cross build for Linux
# on another processor against a sysroot of Debian's packages for it, which
# scripts/cross-linux.sh makes and passes as -DCMAKE_SYSROOT=DIR. They set
# DEBIAN_ARCH, CMAKE_SYSTEM_PROCESSOR, GNU_TRIPLET and QEMU first.
set(CMAKE_SYSTEM_NAME Linux)
if(NOT CMAKE_SYSROOT)
    message(FATAL_ERROR "No sysroot for ${DEBIAN_ARCH}: scripts/cross-linux.sh ${DEBIAN_ARCH} makes one "
                        "and builds with it (or pass -DCMAKE_SYSROOT=DIR).")
endif()
# try_compile's projects read this file again: they need the sysroot too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CMAKE_SYSROOT)

# Debian's cross compilers (g++-<triplet>).
set(CMAKE_C_COMPILER ${GNU_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${GNU_TRIPLET}-g++)

# Libraries, headers and CMake packages from the sysroot only; programs (the
# build's tools) from this system.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${CMAKE_SYSROOT})
set(ENV{PKG_CONFIG_LIBDIR} ${CMAKE_SYSROOT}/usr/lib/${GNU_TRIPLET}/pkgconfig:${CMAKE_SYSROOT}/usr/share/pkgconfig)

# The sysroot's moc, rcc and uic are programs for the target: this system's
# own Qt tools of the same version (qt6-base-dev-tools) run instead.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)

# The target's programs run under qemu-user, with the sysroot's loader and
# libraries. Qt does not find its plugins through qemu's -L: they are named.
# Only the tests run them (a package builds without qemu).
find_program(QEMU_PROGRAM ${QEMU})  # Debian: qemu-user-static
if(QEMU_PROGRAM)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_PROGRAM} -L ${CMAKE_SYSROOT}
        -E QT_PLUGIN_PATH=${CMAKE_SYSROOT}/usr/lib/${GNU_TRIPLET}/qt6/plugins)
elseif(MORVANE_TESTS)
    message(FATAL_ERROR "${QEMU} not found (Debian: qemu-user-static): the tests run the ${DEBIAN_ARCH} programs with it")
endif()

# The .deb: for the target's architecture, its Depends found by dpkg-shlibdeps
# in the sysroot's libraries (scripts/cross-linux.sh runs cpack with
# DEB_HOST_ARCH set, so that it reads them as the target's).
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${DEBIAN_ARCH})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ${CMAKE_SYSROOT}/usr/lib/${GNU_TRIPLET} ${CMAKE_SYSROOT}/lib/${GNU_TRIPLET})
