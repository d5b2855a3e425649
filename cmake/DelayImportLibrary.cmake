# cmake -DNM=... -DLLD_LINK=... -DMACHINE=x64 -DIMPORT_LIBRARY=libfoo.a -DDLL=foo.dll -DOUT=libfoo-delayed.a -P DelayImportLibrary.cmake
#
# lld delay-loads a DLL only through an import library in Microsoft's short
# form; MinGW-w64's are in GNU dlltool's long form. The same exports (every
# __imp_ symbol of MinGW-w64's library), in lld's short form.
execute_process(COMMAND ${NM} ${IMPORT_LIBRARY} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL " I __imp_[A-Za-z0-9_@?$]+" imports "${symbols}")
list(TRANSFORM imports REPLACE " I __imp_" "")
list(REMOVE_DUPLICATES imports)
list(SORT imports)
if(NOT imports)
    message(FATAL_ERROR "${IMPORT_LIBRARY} imports nothing from ${DLL}")
endif()
list(JOIN imports "\n" exports)
file(WRITE ${OUT}.def "LIBRARY \"${DLL}\"\nEXPORTS\n${exports}\n")
execute_process(COMMAND ${LLD_LINK} /lib /machine:${MACHINE} /def:${OUT}.def /out:${OUT} COMMAND_ERROR_IS_FATAL ANY)
