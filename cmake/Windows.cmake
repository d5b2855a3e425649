# The program on Windows (included by CMakeLists.txt when building for it).
#
# - Resources: the icon Explorer and the taskbar show, version information,
#   and a manifest (per-monitor DPI awareness, long paths, no elevation).
# - With a static Qt (scripts/windows-qt.sh builds one): the Windows platform
#   plugin linked in, and libstdc++, libgcc and winpthread too, so that
#   morvane-rom-hacker.exe runs with nothing beside it.
# - What a Windows user downloads, target windows-packages: a portable .zip
#   (target windows-zip) and a per-user installer made with NSIS (target
#   windows-installer, when makensis is found).
enable_language(RC)
set(WINDOWS_SOURCE ${PROJECT_SOURCE_DIR}/packaging/windows)
set(WINDOWS_OUT ${PROJECT_BINARY_DIR}/windows)
file(MAKE_DIRECTORY ${WINDOWS_OUT})

# Windows wants four numbers in a version.
set(WINDOWS_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
string(REPLACE "." "," WINDOWS_VERSION_COMMAS ${WINDOWS_VERSION})

# The icon, drawn by the same code as the PNG icons (assets/make_assets.py).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(WINDOWS_ICON ${WINDOWS_OUT}/${PROJECT_NAME}.ico)
add_custom_command(
    OUTPUT ${WINDOWS_ICON}
    COMMAND Python3::Interpreter ${WINDOWS_SOURCE}/make_ico.py ${WINDOWS_ICON}
    DEPENDS ${WINDOWS_SOURCE}/make_ico.py ${PROJECT_SOURCE_DIR}/assets/make_assets.py
    COMMENT "Drawing the program's Windows icon"
    VERBATIM)
add_custom_target(windows-icon DEPENDS ${WINDOWS_ICON})

set(WINDOWS_MANIFEST ${WINDOWS_OUT}/${PROJECT_NAME}.manifest)
configure_file(${WINDOWS_SOURCE}/${PROJECT_NAME}.manifest ${WINDOWS_MANIFEST} @ONLY)
configure_file(${WINDOWS_SOURCE}/${PROJECT_NAME}.rc.in ${WINDOWS_OUT}/${PROJECT_NAME}.rc @ONLY)
target_sources(morvane-rom-hacker PRIVATE ${WINDOWS_OUT}/${PROJECT_NAME}.rc)
set_source_files_properties(${WINDOWS_OUT}/${PROJECT_NAME}.rc PROPERTIES
    OBJECT_DEPENDS "${WINDOWS_ICON};${WINDOWS_MANIFEST}")
add_dependencies(morvane-rom-hacker windows-icon)

get_target_property(QT_CORE_TYPE Qt6::Core TYPE)
if(QT_CORE_TYPE STREQUAL "STATIC_LIBRARY")
    # Of the platform plugins only Windows' own; no image format plugins (the
    # pictures are PNG, which Qt reads itself).
    qt_import_plugins(morvane-rom-hacker
        INCLUDE_BY_TYPE platforms Qt6::QWindowsIntegrationPlugin
        EXCLUDE_BY_TYPE imageformats)
endif()
if(MSVC)
    # The manifest comes from the resources; MSVC's linker would add a second one.
    target_link_options(morvane-rom-hacker PRIVATE /MANIFEST:NO)
endif()
if(MINGW)
    # No time stamp in the program: the same sources give the same bytes.
    target_link_options(morvane-rom-hacker PRIVATE -static LINKER:--no-insert-timestamp)
    # The optimized builds are what users download: no symbols (a third of the size).
    target_link_options(morvane-rom-hacker PRIVATE $<$<CONFIG:Release,MinSizeRel>:-s>)
endif()

# --- What a Windows user downloads --------------------------------------------
set(WINDOWS_PACKAGE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-windows-x64)
set(WINDOWS_STAGE ${WINDOWS_OUT}/${WINDOWS_PACKAGE_NAME})
set(WINDOWS_ZIP ${PROJECT_BINARY_DIR}/${WINDOWS_PACKAGE_NAME}.zip)
set(WINDOWS_INSTALLER ${PROJECT_BINARY_DIR}/${WINDOWS_PACKAGE_NAME}-setup.exe)
configure_file(${WINDOWS_SOURCE}/README.txt.in ${WINDOWS_OUT}/README.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${WINDOWS_OUT}/LICENSE.txt COPYONLY)
# The notices and licences of what is linked in, and Qt's source.
include(${PROJECT_SOURCE_DIR}/cmake/WindowsLicences.cmake)

# The same files in the .zip and the installer: the program, its licence, the
# licences of the font inside it, a short readme, and the notices and licences
# of the parts linked into it, with Windows' line ends.
add_custom_command(
    OUTPUT ${WINDOWS_ZIP}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${WINDOWS_STAGE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${WINDOWS_STAGE}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:morvane-rom-hacker> ${WINDOWS_STAGE}/
    COMMAND ${CMAKE_COMMAND} -DIN=${WINDOWS_OUT}/LICENSE.txt -DOUT=${WINDOWS_STAGE}/LICENSE.txt
            -P ${WINDOWS_SOURCE}/crlf.cmake
    COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_BINARY_DIR}/FONT-LICENSE -DOUT=${WINDOWS_STAGE}/FONT-LICENSE.txt
            -P ${WINDOWS_SOURCE}/crlf.cmake
    COMMAND ${CMAKE_COMMAND} -E copy ${WINDOWS_OUT}/README.txt ${WINDOWS_STAGE}/
    COMMAND ${WINDOWS_LICENCES_COMMAND}
    # A fixed time stamp: the same program gives the same .zip.
    COMMAND ${CMAKE_COMMAND} -E chdir ${WINDOWS_OUT}
            ${CMAKE_COMMAND} -E tar cf ${WINDOWS_ZIP} --format=zip "--mtime=2026-01-01 00:00:00 UTC"
            ${WINDOWS_PACKAGE_NAME}
    DEPENDS morvane-rom-hacker ${WINDOWS_OUT}/README.txt ${WINDOWS_OUT}/LICENSE.txt
            ${PROJECT_BINARY_DIR}/FONT-LICENSE ${WINDOWS_SOURCE}/crlf.cmake ${WINDOWS_LICENCES_DEPENDS}
    COMMENT "Packing ${WINDOWS_PACKAGE_NAME}.zip"
    VERBATIM)
add_custom_target(windows-zip DEPENDS ${WINDOWS_ZIP})
add_custom_target(windows-packages DEPENDS windows-zip)
add_dependencies(windows-packages windows-qt-source)

# The installer: 64-bit, for the user who runs it (no administrator rights),
# with a Start-menu entry and an uninstaller (packaging/windows/installer.nsi).
find_program(MAKENSIS_PROGRAM makensis)
if(MAKENSIS_PROGRAM)
    configure_file(${WINDOWS_SOURCE}/installer.nsi ${WINDOWS_OUT}/installer.nsi @ONLY)
    add_custom_command(
        OUTPUT ${WINDOWS_INSTALLER}
        COMMAND ${MAKENSIS_PROGRAM} -V2 -NOCD -INPUTCHARSET UTF8 ${WINDOWS_OUT}/installer.nsi
        DEPENDS ${WINDOWS_ZIP} ${WINDOWS_OUT}/installer.nsi ${WINDOWS_ICON}
        WORKING_DIRECTORY ${WINDOWS_OUT}
        COMMENT "Making ${WINDOWS_PACKAGE_NAME}-setup.exe with NSIS"
        VERBATIM)
    add_custom_target(windows-installer DEPENDS ${WINDOWS_INSTALLER})
    add_dependencies(windows-packages windows-installer)
else()
    message(STATUS "makensis not found (Debian: package nsis): no Windows installer, only the .zip")
endif()
