# Which source a build is made of, run at every build (cmake -P):
#   cmake -DSOURCE_DIR=DIR -DCOMMIT_OUT=FILE -DEPOCH_OUT=FILE -P SourceId.cmake
# writes to COMMIT_OUT the commit's short id (12 hex digits, and "-modified"
# when tracked files differ from it) and to EPOCH_OUT its time (seconds since
# 1970; SOURCE_DATE_EPOCH if set). Each file is rewritten only when its value
# changed, so what depends on it is remade only then.
#
# In a git checkout both come from git. In the tar that `git archive` makes of
# a commit they come from packaging/source-id, which git filled in
# (export-subst in .gitattributes). Elsewhere the commit is "unknown" and the
# time that of CMakeLists.txt.
foreach(variable SOURCE_DIR COMMIT_OUT EPOCH_OUT)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "SourceId.cmake needs -D${variable}=")
    endif()
endforeach()

set(commit "")
set(epoch "")
file(READ "${SOURCE_DIR}/packaging/source-id" archived)
if(archived MATCHES "^([0-9a-f]+) ([0-9]+)")
    string(SUBSTRING "${CMAKE_MATCH_1}" 0 12 commit)
    set(epoch "${CMAKE_MATCH_2}")
else()
    find_program(GIT_PROGRAM git)
    if(GIT_PROGRAM)
        # A checkout owned by another user is still read (git would refuse it).
        set(git ${GIT_PROGRAM} -c safe.directory=${SOURCE_DIR} -C ${SOURCE_DIR})
        execute_process(COMMAND ${git} log -1 --format=%H\ %ct
                        OUTPUT_VARIABLE head RESULT_VARIABLE failed ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(NOT failed AND head MATCHES "^([0-9a-f]+) ([0-9]+)$")
            string(SUBSTRING "${CMAKE_MATCH_1}" 0 12 commit)
            set(epoch "${CMAKE_MATCH_2}")
            execute_process(COMMAND ${git} status --porcelain --untracked-files=no
                            OUTPUT_VARIABLE changes RESULT_VARIABLE failed ERROR_QUIET)
            if(failed OR NOT changes STREQUAL "")
                string(APPEND commit "-modified")
            endif()
        endif()
    endif()
endif()
if(commit STREQUAL "")
    set(commit unknown)
    file(TIMESTAMP "${SOURCE_DIR}/CMakeLists.txt" epoch "%s" UTC)
endif()
if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    set(epoch "$ENV{SOURCE_DATE_EPOCH}")
endif()

function(write_if_changed out value)
    set(old "")
    if(EXISTS "${out}")
        file(READ "${out}" old)
    endif()
    if(NOT old STREQUAL "${value}\n")
        file(WRITE "${out}" "${value}\n")
    endif()
endfunction()
write_if_changed("${COMMIT_OUT}" "${commit}")
write_if_changed("${EPOCH_OUT}" "${epoch}")
