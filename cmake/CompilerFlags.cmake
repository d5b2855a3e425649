# morvane_flags: warnings, sanitizers and hardening for the program's own
# targets, each of which links it PRIVATE. Third-party code built here
# (GoogleTest from source) keeps its own flags.
include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
include(CheckLinkerFlag)

add_library(morvane_flags INTERFACE)

if(MSVC)
    # MSVC and clang-cl; /GS, ASLR and DEP are on by default there. The
    # sources are UTF-8, which MSVC would otherwise read in the system's code page.
    target_compile_options(morvane_flags INTERFACE /W4 /utf-8)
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

# Stack clash protection, and on x86 control-flow protection (CET), as
# Debian 13's dpkg-buildflags gives them on amd64; Debian 12's does not.
if(NOT CMAKE_CXX_FLAGS MATCHES "-f(no-)?stack-clash-protection")
    check_cxx_compiler_flag(-fstack-clash-protection MORVANE_HAVE_STACK_CLASH_PROTECTION)
    if(MORVANE_HAVE_STACK_CLASH_PROTECTION)
        target_compile_options(morvane_flags INTERFACE -fstack-clash-protection)
    endif()
endif()
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$"
   AND NOT CMAKE_CXX_FLAGS MATCHES "-f(no-)?cf-protection")
    check_cxx_compiler_flag(-fcf-protection MORVANE_HAVE_CF_PROTECTION)
    if(MORVANE_HAVE_CF_PROTECTION)
        target_compile_options(morvane_flags INTERFACE -fcf-protection)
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
