# Cross-builds for 64-bit ARM Linux (Debian arm64, Raspberry Pi OS 64-bit)
# against a sysroot of Debian's arm64 packages; scripts/cross-linux.sh arm64
# makes the sysroot and builds with this file.
set(DEBIAN_ARCH arm64)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(GNU_TRIPLET aarch64-linux-gnu)
set(QEMU qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/DebianCross.cmake)
