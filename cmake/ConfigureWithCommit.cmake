# Makes OUT from the template IN at build time, with @SOURCE_COMMIT@ the
# commit that cmake/SourceId.cmake wrote to COMMIT_FILE (the rest of IN was
# filled in when CMake configured the tree); NEWLINE_STYLE as configure_file
# takes it, if given:
#   cmake -DIN=FILE -DOUT=FILE -DCOMMIT_FILE=FILE [-DNEWLINE_STYLE=CRLF] -P ConfigureWithCommit.cmake
file(STRINGS "${COMMIT_FILE}" SOURCE_COMMIT LIMIT_COUNT 1)
if(NEWLINE_STYLE)
    configure_file("${IN}" "${OUT}" @ONLY NEWLINE_STYLE ${NEWLINE_STYLE})
else()
    configure_file("${IN}" "${OUT}" @ONLY)
endif()
