# What the test areas under tests/ share: finding their tools, starting a
# program under the cross build's emulator, and the list of tests left out.

# Sets OUT to those of the given programs that are not found. The checks run
# them by name, so they are looked for where the checks look, in PATH (and in
# /usr/libexec, for the AT-SPI bus launcher), and afresh on every configure:
# a tool taken off PATH since the last one is missed.
function(missing_tools out)
    set(missing "")
    foreach(tool ${ARGN})
        string(MAKE_C_IDENTIFIER "TOOL_${tool}" variable)
        unset(${variable} CACHE)
        find_program(${variable} ${tool} NO_DEFAULT_PATH PATHS ENV PATH /usr/libexec)
        if(NOT ${variable})
            list(APPEND missing ${tool})
        endif()
    endforeach()
    set(${out} "${missing}" PARENT_SCOPE)
endfunction()

# Cross-built (scripts/cross-linux.sh), the tests run under the target's
# emulator, qemu-user (CMAKE_CROSSCOMPILING_EMULATOR): CTest starts a test's
# own program through it, and where a test's script or another program starts
# one, it starts the script emulated/<name> that runs it there. Sets OUT to
# what starts TARGET's program.
function(runnable_path target out)
    if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
        set(${out} $<TARGET_FILE:${target}> PARENT_SCOPE)
        return()
    endif()
    set(command "exec")
    foreach(word ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${target}>)
        string(APPEND command " '${word}'")
    endforeach()
    set(script ${CMAKE_CURRENT_BINARY_DIR}/emulated/${target})
    file(GENERATE OUTPUT ${script} CONTENT "#!/bin/sh\n${command} \"$@\"\n"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(${out} ${script} PARENT_SCOPE)
endfunction()

# Built for Windows, in the tree that builds the program and its downloads
# (scripts/windows-tree.sh), the core's and the window's test programs are
# what the windows checks of a Linux build run under Wine
# (tests/windows/wine_checks.py). Each is linked whole (no MinGW DLL beside
# it) and with no time stamp: a rebuild that changed nothing gives the same
# bytes, and Wine is not started again.
function(windows_test_program target)
    target_link_options(${target} PRIVATE -static LINKER:--no-insert-timestamp)
endfunction()

# A test whose tools are missing is left out and named, never added to fail;
# one left out on purpose on this system is named too. Each area appends to
# two lists in its own scope, as it always has:
#   TESTS_LEFT_OUT            each: what is left out, what it needs, what was not found
#   TESTS_LEFT_OUT_BY_DESIGN  each: what is left out on this system, and why
# A subdirectory's variables never reach its parent, so add_test_area adds the
# area, then gathers both lists into global properties of the same names,
# which write_tests_left_out reads once every area is in.
function(add_test_area area)
    set(TESTS_LEFT_OUT "")
    set(TESTS_LEFT_OUT_BY_DESIGN "")
    add_subdirectory(${area})
    foreach(list TESTS_LEFT_OUT TESTS_LEFT_OUT_BY_DESIGN)
        get_directory_property(entries DIRECTORY ${area} DEFINITION ${list})
        set_property(GLOBAL APPEND PROPERTY ${list} ${entries})
    endforeach()
endfunction()

# Writes every test left out to FILE, one a line, "missing: …" or
# "by design: …", and names them in CMake's output.
function(write_tests_left_out file)
    get_property(missing GLOBAL PROPERTY TESTS_LEFT_OUT)
    get_property(by_design GLOBAL PROPERTY TESTS_LEFT_OUT_BY_DESIGN)
    set(text "")
    foreach(test ${missing})
        string(APPEND text "missing: ${test}\n")
    endforeach()
    foreach(test ${by_design})
        string(APPEND text "by design: ${test}\n")
    endforeach()
    file(WRITE ${file} "${text}")

    if(missing)
        list(JOIN missing "\n  " left_out)
        message(WARNING "Some tests are left out, the others build and run:\n  ${left_out}\n"
                        "scripts/test.sh installs everything they need (--all: also for the package, libc++ and Windows checks).")
    endif()
    if(by_design)
        list(JOIN by_design "\n  " left_out)
        message(STATUS "Left out on this system:\n  ${left_out}")
    endif()
endfunction()
