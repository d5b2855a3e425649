# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on the files it staged for the
# package: every folder 0755, as Debian wants it, whatever the builder's
# umask. CMake makes the folders an install implies with the umask applied
# (CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS can only take bits away), and
# dpkg makes them with the modes the package gives.
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(path IN LISTS staged)
    if(IS_DIRECTORY "${path}" AND NOT IS_SYMLINK "${path}")
        file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                         WORLD_READ WORLD_EXECUTE)
    endif()
endforeach()
