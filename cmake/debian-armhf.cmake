# Cross-builds for 32-bit ARM Linux with hardware floating point (Debian
# armhf, Raspberry Pi OS 32-bit) against a sysroot of Debian's armhf
# packages; scripts/cross-linux.sh armhf makes the sysroot and builds with
# this file.
set(DEBIAN_ARCH armhf)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(GNU_TRIPLET arm-linux-gnueabihf)
set(QEMU qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/DebianCross.cmake)
