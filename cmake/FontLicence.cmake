# FONT-LICENSE: the window's font is inside the program, so a plain install
# carries its licences too, made from packaging/copyright's Bitstream-Vera
# and Arev paragraphs (the .deb has them in that file).
file(READ ${PROJECT_SOURCE_DIR}/packaging/copyright copyright)
string(CONCAT font_licence
       "The window's font, built into the program, is DejaVu Sans Condensed from\n"
       "DejaVu fonts 2.37, cut to the characters of Western European text and\n"
       "renamed \"MORVANE DejaVu Sans Condensed\". DejaVu changes are in the public\n"
       "domain. Its licences:\n")
foreach(licence Bitstream-Vera Arev)
    string(REGEX MATCH "\nLicense: ${licence}\n( [^\n]*\n)+" text "${copyright}")
    if(NOT text)
        message(FATAL_ERROR "packaging/copyright has no \"License: ${licence}\" paragraph")
    endif()
    string(REGEX REPLACE "^\nLicense: [^\n]*\n" "" text "${text}")
    # DEP-5 indents each line, and writes a blank line as " ."
    string(REGEX REPLACE "(^|\n) " "\\1" text "${text}")
    string(REGEX REPLACE "(^|\n)\\.\n" "\\1\n" text "${text}")
    string(APPEND font_licence "\n--- ${licence} ---\n\n${text}")
endforeach()
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/FONT-LICENSE CONTENT "${font_licence}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/copyright)
