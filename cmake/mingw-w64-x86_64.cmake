# Cross-builds for 64-bit Windows with Debian's MinGW-w64, the POSIX-threads
# variant (packages g++-mingw-w64-x86-64-posix, gcc-mingw-w64-x86-64-posix):
#     cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake ...
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)

# Libraries and headers for Windows only; programs (the build's tools) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthread linked in, so that a program runs on
# Windows (or Wine) without MinGW's DLLs beside it. Linked by LLVM's lld:
# GNU ld keeps every function that has unwinding data, and lld leaves out the
# inline and template ones nothing calls (0.3 MB of the program).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -fuse-ld=lld")
