# morvane_flags: warnings, sanitizers and hardening for the program's own
# targets, each of which links it PRIVATE. Third-party code built here
# (GoogleTest from source) keeps its own flags.
include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
include(CheckLinkerFlag)

add_library(morvane_flags INTERFACE)

if(MSVC)
    # MSVC and clang-cl; /GS, ASLR and DEP are on by default there.
    target_compile_options(morvane_flags INTERFACE /W4)
    return()
endif()

target_compile_options(morvane_flags INTERFACE -Wall -Wextra -Wpedantic)

if(MORVANE_SANITIZE)
    target_compile_options(morvane_flags INTERFACE
        -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(morvane_flags INTERFACE -fsanitize=address,undefined)
    return()
endif()

# Hardening, as Debian's own builds get it from dpkg-buildflags (lintian looks
# for it): each part only where the distribution's flags (CMAKE_CXX_FLAGS and
# CMAKE_EXE_LINKER_FLAGS, which take CXXFLAGS and LDFLAGS from the
# environment) do not set it already, and only where the toolchain has it.
# On Windows, MinGW needs libssp for the first two, and its linker gives
# ASLR and DEP by default.
if(WIN32)
    return()
endif()

if(NOT CMAKE_CXX_FLAGS MATCHES "-f(no-)?stack-protector")
    check_cxx_compiler_flag(-fstack-protector-strong MORVANE_HAVE_STACK_PROTECTOR)
    if(MORVANE_HAVE_STACK_PROTECTOR)
        target_compile_options(morvane_flags INTERFACE -fstack-protector-strong)
    endif()
endif()

# Set already when the flags define it, or the compiler does (Ubuntu's GCC, for
# one): defining it again would warn "redefined" in every file. glibc honours
# it only when optimizing, so it goes to the optimized configurations.
set(CMAKE_REQUIRED_FLAGS -O2)
check_cxx_source_compiles("
    #include <cstdio>
    #ifndef _FORTIFY_SOURCE
    #error not set
    #endif
    int main() {}" MORVANE_FORTIFY_PRESET)
unset(CMAKE_REQUIRED_FLAGS)
if(NOT MORVANE_FORTIFY_PRESET)
    target_compile_definitions(morvane_flags INTERFACE
        $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
endif()

# Full RELRO: ELF linkers only (Apple's ld has no -z).
if(NOT APPLE)
    foreach(option relro now)
        if(NOT CMAKE_EXE_LINKER_FLAGS MATCHES "z[ ,]*(-Wl,|-Xlinker )?${option}")
            check_linker_flag(CXX LINKER:-z,${option} MORVANE_HAVE_Z_${option})
            if(MORVANE_HAVE_Z_${option})
                target_link_options(morvane_flags INTERFACE LINKER:-z,${option})
            endif()
        endif()
    endforeach()
endif()
