# The program on Windows (included by CMakeLists.txt when building for it).
#
# - Resources: the icon Explorer and the taskbar show, version information,
#   and a manifest (per-monitor DPI awareness, long paths, no elevation).
# - With a static Qt (scripts/windows-qt.sh builds one): the Windows platform
#   plugin and the Windows styles linked in, and libstdc++, libgcc and
#   winpthread too, so that morvane-rom-hacker.exe runs with nothing beside
#   it; and a qt.conf inside that keeps Qt's search for files in its folder.
# - What a Windows user downloads, target windows-packages: a portable .zip
#   (target windows-zip), a per-user installer made with NSIS (target
#   windows-installer, when makensis is found), and SHA256SUMS. Only with a
#   static Qt: with a shared one the program cannot start without Qt's DLLs.
# - The same bytes from every build of one commit, in any folder, at any time:
#   no time stamp in the program (and none in its resources, whose rcc format
#   stores none, ui/CMakeLists.txt), no build folder in it, and the files of
#   the .zip dated with the commit's time. The commit is named in the version
#   information, the readme and the notices.
enable_language(RC)
set(WINDOWS_SOURCE ${PROJECT_SOURCE_DIR}/packaging/windows)
set(WINDOWS_OUT ${PROJECT_BINARY_DIR}/windows)
file(MAKE_DIRECTORY ${WINDOWS_OUT})

# The processor as Windows names it: in the manifest, and in the downloads' names.
string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" processor)
if(processor MATCHES "^(x86_64|amd64|x64)$")
    set(WINDOWS_ARCHITECTURE amd64)
    set(WINDOWS_ARCHITECTURE_NAME x64)
elseif(processor MATCHES "^(i[3-6]86|x86)$")
    set(WINDOWS_ARCHITECTURE x86)
    set(WINDOWS_ARCHITECTURE_NAME x86)
elseif(processor MATCHES "^(aarch64|arm64)$")
    set(WINDOWS_ARCHITECTURE arm64)
    set(WINDOWS_ARCHITECTURE_NAME arm64)
else()
    message(FATAL_ERROR "No Windows name known for the processor ${CMAKE_SYSTEM_PROCESSOR}")
endif()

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
# The version information and the readme name the commit, filled in at build
# time (CONFIGURE_WITH_COMMIT): here @SOURCE_COMMIT@ stays as it is.
set(SOURCE_COMMIT @SOURCE_COMMIT@)
configure_file(${WINDOWS_SOURCE}/${PROJECT_NAME}.rc.in ${WINDOWS_OUT}/${PROJECT_NAME}.rc.in @ONLY)
configure_file(${WINDOWS_SOURCE}/README.txt.in ${WINDOWS_OUT}/README.txt.in @ONLY)
unset(SOURCE_COMMIT)
add_custom_command(
    OUTPUT ${WINDOWS_OUT}/${PROJECT_NAME}.rc
    COMMAND ${CMAKE_COMMAND} -DIN=${WINDOWS_OUT}/${PROJECT_NAME}.rc.in -DOUT=${WINDOWS_OUT}/${PROJECT_NAME}.rc
            ${CONFIGURE_WITH_COMMIT}
    DEPENDS ${WINDOWS_OUT}/${PROJECT_NAME}.rc.in ${SOURCE_COMMIT_FILE}
    COMMENT "Writing the program's version information"
    VERBATIM)
add_custom_command(
    OUTPUT ${WINDOWS_OUT}/README.txt
    COMMAND ${CMAKE_COMMAND} -DIN=${WINDOWS_OUT}/README.txt.in -DOUT=${WINDOWS_OUT}/README.txt -DNEWLINE_STYLE=CRLF
            ${CONFIGURE_WITH_COMMIT}
    DEPENDS ${WINDOWS_OUT}/README.txt.in ${SOURCE_COMMIT_FILE}
    COMMENT "Writing the download's readme"
    VERBATIM)
target_sources(morvane-rom-hacker PRIVATE ${WINDOWS_OUT}/${PROJECT_NAME}.rc)
set_source_files_properties(${WINDOWS_OUT}/${PROJECT_NAME}.rc PROPERTIES
    OBJECT_DEPENDS "${WINDOWS_ICON};${WINDOWS_MANIFEST}")
add_dependencies(morvane-rom-hacker windows-icon source-id)

get_target_property(QT_CORE_TYPE Qt6::Core TYPE)
if(QT_CORE_TYPE STREQUAL "STATIC_LIBRARY")
    # Of the platform plugins only Windows' own; the modern Windows styles
    # (Windows 11's, light and dark, and the Vista one before Windows 11); no
    # image format plugins (the pictures are PNG, which Qt reads itself).
    qt_import_plugins(morvane-rom-hacker
        INCLUDE_BY_TYPE platforms Qt6::QWindowsIntegrationPlugin
        INCLUDE_BY_TYPE styles Qt6::QModernWindowsStylePlugin
        EXCLUDE_BY_TYPE imageformats)
    # The Windows 11 style asks for the application's style sheet, which a Qt
    # built without style sheets does not define: linked into each program
    # that links that style, not from a library the linker has passed already.
    add_library(no_style_sheets OBJECT ${PROJECT_SOURCE_DIR}/app/NoStyleSheets.cpp)
    target_link_libraries(no_style_sheets PRIVATE Qt6::Widgets)
    target_link_libraries(morvane-rom-hacker PRIVATE no_style_sheets)
    # Qt would look for plugins under the prefix it was built for, a path that
    # on Windows lands on the current drive, in a folder anyone may make: its
    # own qt.conf sends Qt to the program's folder instead.
    qt_add_resources(morvane-rom-hacker qt_conf
        PREFIX /qt/etc
        BASE ${WINDOWS_SOURCE}
        OPTIONS --format-version 1 -no-compress
        FILES ${WINDOWS_SOURCE}/qt.conf)
endif()
if(MSVC)
    # The manifest comes from the resources; MSVC's linker would add a second one.
    target_link_options(morvane-rom-hacker PRIVATE /MANIFEST:NO)
endif()
if(MINGW)
    # No time stamp in the program, and no build folder in anything it is made
    # of: the same sources give the same bytes.
    target_link_options(morvane-rom-hacker PRIVATE -static LINKER:--no-insert-timestamp)
    target_compile_options(morvane_flags INTERFACE
        -ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
    # The optimized builds are what users download: no symbols (a third of the size).
    target_link_options(morvane-rom-hacker PRIVATE $<$<CONFIG:Release,MinSizeRel>:-s>)
endif()

# Every program for Windows (each links morvane_flags) imports its DLLs from
# System32 only, never from its own folder (app/SystemDllsWindows.cpp): a load
# configuration that tells Windows so, and the DLLs that are not KnownDLLs
# delay-loaded, after the program has told LoadLibrary to look in System32
# only. These ten are what Qt imports beyond the KnownDLLs;
# tests/windows/dll_search.py fails when a program imports another at its start.
if(MINGW AND WINDOWS_ARCHITECTURE STREQUAL "amd64")
    add_library(system_dlls STATIC ${PROJECT_SOURCE_DIR}/app/SystemDllsWindows.cpp)
    target_link_libraries(morvane_flags INTERFACE system_dlls)
    target_link_options(morvane_flags INTERFACE LINKER:--undefined=_load_config_used)
    find_program(LLD_LINK_PROGRAM NAMES lld-link lld-link-19 REQUIRED)
    set(delay_loaded version uxtheme dwmapi winmm dwrite d3d9 userenv netapi32 authz wtsapi32)
    set(delayed_libraries "")
    foreach(dll IN LISTS delay_loaded)
        find_library(MINGW_IMPORT_${dll} NAMES lib${dll}.a REQUIRED)
        set(delayed ${WINDOWS_OUT}/delay-loaded/lib${dll}-delayed.a)
        add_custom_command(
            OUTPUT ${delayed}
            COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DLLD_LINK=${LLD_LINK_PROGRAM} -DMACHINE=x64
                    -DIMPORT_LIBRARY=${MINGW_IMPORT_${dll}} -DDLL=${dll}.dll -DOUT=${delayed}
                    -P ${PROJECT_SOURCE_DIR}/cmake/DelayImportLibrary.cmake
            DEPENDS ${MINGW_IMPORT_${dll}} ${PROJECT_SOURCE_DIR}/cmake/DelayImportLibrary.cmake
            COMMENT "Making the delay-load import library of ${dll}.dll"
            VERBATIM)
        # Given ahead of the objects: lld takes each import from the first
        # library that has it, these and not MinGW-w64's.
        target_link_options(morvane_flags INTERFACE ${delayed} LINKER:--delayload=${dll}.dll)
        list(APPEND delayed_libraries ${delayed})
    endforeach()
    add_custom_target(delay_loaded_imports DEPENDS ${delayed_libraries})
    add_dependencies(morvane_flags delay_loaded_imports)
endif()

# --- What a Windows user downloads --------------------------------------------
if(NOT QT_CORE_TYPE STREQUAL "STATIC_LIBRARY")
    set(why "No .zip or installer: Qt is a shared library here, and morvane-rom-hacker.exe would not start without Qt's DLLs. Build against a static Qt for Windows (scripts/windows.sh builds one).")
    message(STATUS "${why}")
    add_custom_target(windows-packages COMMAND ${CMAKE_COMMAND} -E echo "${why}" COMMAND ${CMAKE_COMMAND} -E false
                      VERBATIM)
    return()
endif()

set(WINDOWS_PACKAGE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-windows-${WINDOWS_ARCHITECTURE_NAME})
set(WINDOWS_STAGE ${WINDOWS_OUT}/${WINDOWS_PACKAGE_NAME})
set(WINDOWS_ZIP ${PROJECT_BINARY_DIR}/${WINDOWS_PACKAGE_NAME}.zip)
set(WINDOWS_INSTALLER ${PROJECT_BINARY_DIR}/${WINDOWS_PACKAGE_NAME}-setup.exe)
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
    # Its files are dated with the commit's time.
    COMMAND Python3::Interpreter ${WINDOWS_SOURCE}/package.py zip ${WINDOWS_STAGE} ${WINDOWS_ZIP} ${SOURCE_EPOCH_FILE}
    COMMAND Python3::Interpreter ${WINDOWS_SOURCE}/package.py nsis ${WINDOWS_STAGE} ${WINDOWS_OUT}/files.nsh
    BYPRODUCTS ${WINDOWS_OUT}/files.nsh
    DEPENDS morvane-rom-hacker ${WINDOWS_OUT}/README.txt ${WINDOWS_OUT}/LICENSE.txt
            ${PROJECT_BINARY_DIR}/FONT-LICENSE ${WINDOWS_SOURCE}/crlf.cmake ${WINDOWS_LICENCES_DEPENDS}
            ${WINDOWS_SOURCE}/package.py ${SOURCE_EPOCH_FILE}
    COMMENT "Packing ${WINDOWS_PACKAGE_NAME}.zip"
    VERBATIM)
add_custom_target(windows-zip DEPENDS ${WINDOWS_ZIP})
set(WINDOWS_DOWNLOADS $<TARGET_FILE:morvane-rom-hacker> ${WINDOWS_ZIP} ${WINDOWS_QT_SOURCE})

# The installer: 64-bit, for the user who runs it (no administrator rights),
# with a Start-menu entry and an uninstaller (packaging/windows/installer.nsi).
find_program(MAKENSIS_PROGRAM makensis)
if(MAKENSIS_PROGRAM)
    # The 64-bit installer also for ARM64, whose Windows 11 runs x64 programs.
    if(WINDOWS_ARCHITECTURE STREQUAL "x86")
        set(NSIS_TARGET x86-unicode)
    else()
        set(NSIS_TARGET amd64-unicode)
    endif()
    configure_file(${WINDOWS_SOURCE}/installer.nsi ${WINDOWS_OUT}/installer.nsi @ONLY)
    add_custom_command(
        OUTPUT ${WINDOWS_INSTALLER}
        COMMAND ${MAKENSIS_PROGRAM} -V2 -NOCD -INPUTCHARSET UTF8 ${WINDOWS_OUT}/installer.nsi
        DEPENDS ${WINDOWS_ZIP} ${WINDOWS_OUT}/files.nsh ${WINDOWS_OUT}/installer.nsi ${WINDOWS_ICON}
        WORKING_DIRECTORY ${WINDOWS_OUT}
        COMMENT "Making ${WINDOWS_PACKAGE_NAME}-setup.exe with NSIS"
        VERBATIM)
    add_custom_target(windows-installer DEPENDS ${WINDOWS_INSTALLER})
    list(APPEND WINDOWS_DOWNLOADS ${WINDOWS_INSTALLER})
else()
    message(STATUS "makensis not found (Debian: package nsis): no Windows installer, only the .zip")
endif()

# Their SHA-256, published with them: anyone who builds the same commit
# against the same Qt gets the same sums.
add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/SHA256SUMS
    COMMAND Python3::Interpreter ${WINDOWS_SOURCE}/package.py sums ${PROJECT_BINARY_DIR}/SHA256SUMS ${WINDOWS_DOWNLOADS}
    DEPENDS ${WINDOWS_DOWNLOADS} ${WINDOWS_SOURCE}/package.py
    COMMENT "Writing SHA256SUMS"
    VERBATIM)
add_custom_target(windows-packages DEPENDS ${PROJECT_BINARY_DIR}/SHA256SUMS)
