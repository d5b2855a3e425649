# What the Windows downloads owe the authors of what is linked into the
# program (included by cmake/Windows.cmake, for a static Qt that
# scripts/windows-qt.sh built; it keeps Qt's source and attributions beside it).
#
# - The linker (lld) writes down what it linked: ${WINDOWS_LINK_MAP}.
# - WINDOWS_LICENCES_COMMAND, run by the .zip's command once the files are
#   staged: packaging/windows/notices.py reads that map and writes, into the
#   staged folder, THIRD-PARTY-NOTICES.txt (the copyright and licence of each
#   part linked in, where Qt's source is and how to relink the program) and
#   the GNU licence texts in licences\. It fails when a part linked in has no
#   notice in the staged folder.
# - Target windows-qt-source: ${PROJECT_NAME}-VERSION-qt-source.tar beside the
#   .zip, the corresponding source of that Qt (Debian's source package as
#   fetched, the patches, the configure line, the script that built it). A
#   plain .tar: the Debian tarballs in it are compressed already.
get_filename_component(WINDOWS_QT_PREFIX "${Qt6_DIR}/../../.." REALPATH)
if(NOT EXISTS ${WINDOWS_QT_PREFIX}/source OR NOT EXISTS ${WINDOWS_QT_PREFIX}/attributions)
    message(WARNING "The Qt at ${WINDOWS_QT_PREFIX} keeps no source/ and attributions/ beside it "
                    "(scripts/windows-qt.sh's Qt does): the Windows downloads cannot be made with it")
endif()

# lld's map in the form of Microsoft's linker, the one that names the library
# each object came from.
set(WINDOWS_LINK_MAP ${WINDOWS_OUT}/${PROJECT_NAME}.map)
if(MINGW)
    target_link_options(morvane-rom-hacker PRIVATE LINKER:-Xlink=-map:${WINDOWS_LINK_MAP})
endif()
set(library_dirs)
foreach(dir IN LISTS CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES)
    list(APPEND library_dirs --library-dir ${dir})
endforeach()

set(WINDOWS_QT_SOURCE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-qt-source)
set(WINDOWS_QT_SOURCE ${PROJECT_BINARY_DIR}/${WINDOWS_QT_SOURCE_NAME}.tar)
set(WINDOWS_LICENCES_COMMAND
    Python3::Interpreter ${WINDOWS_SOURCE}/notices.py package
        --map ${WINDOWS_LINK_MAP} --qt ${WINDOWS_QT_PREFIX} --build-dir ${CMAKE_BINARY_DIR} ${library_dirs}
        --stage ${WINDOWS_STAGE}
        --title "MORVANE GB ROM Simple Hacker" --vendor ${CPACK_PACKAGE_VENDOR}
        --version ${PROJECT_VERSION} --qt-source ${WINDOWS_QT_SOURCE_NAME}.tar
        --program-source ${PROJECT_NAME}-${PROJECT_VERSION}-source.tar --commit-file ${SOURCE_COMMIT_FILE})
set(WINDOWS_NOTICES_FILES ${WINDOWS_SOURCE}/notices.py)
foreach(name attributions entry-point font gcc-runtime head mingw-w64 program qt qt-source-readme winpthreads)
    list(APPEND WINDOWS_NOTICES_FILES ${WINDOWS_SOURCE}/notices/${name}.txt)
endforeach()
set(WINDOWS_LICENCES_DEPENDS ${WINDOWS_NOTICES_FILES} ${WINDOWS_QT_PREFIX}/.complete ${SOURCE_COMMIT_FILE})

set(qt_build_scripts ${PROJECT_SOURCE_DIR}/scripts/windows-qt.sh ${PROJECT_SOURCE_DIR}/scripts/debian-root.sh
                     ${PROJECT_SOURCE_DIR}/scripts/common.sh)
file(GLOB qt_source_files ${WINDOWS_QT_PREFIX}/source/*)
add_custom_command(
    OUTPUT ${WINDOWS_QT_SOURCE}
    COMMAND Python3::Interpreter ${WINDOWS_SOURCE}/notices.py qt-source
            --qt ${WINDOWS_QT_PREFIX} --out ${WINDOWS_QT_SOURCE} --folder ${WINDOWS_QT_SOURCE_NAME}
            --script ${PROJECT_SOURCE_DIR}/scripts/windows-qt.sh --script ${PROJECT_SOURCE_DIR}/scripts/debian-root.sh
            --script ${PROJECT_SOURCE_DIR}/scripts/common.sh
    DEPENDS ${WINDOWS_NOTICES_FILES} ${qt_source_files} ${qt_build_scripts}
    COMMENT "Packing ${WINDOWS_QT_SOURCE_NAME}.tar"
    VERBATIM)
add_custom_target(windows-qt-source DEPENDS ${WINDOWS_QT_SOURCE})
