# Makes the delay-import library OUTPUT of NAME.dll from its ordinary import library
# IMPORT_LIBRARY (see KelvornDelayLoad.cmake). Run with cmake -P and -D NAME, IMPORT_LIBRARY,
# OUTPUT, NM, DLLTOOL, OBJCOPY.

# The exports are the import library's "__imp__<name>[@<bytes>]" symbols.
execute_process(COMMAND ${NM} ${IMPORT_LIBRARY} OUTPUT_VARIABLE _symbols RESULT_VARIABLE _result)
if(_result)
  message(FATAL_ERROR "${NM} could not read ${IMPORT_LIBRARY}")
endif()
string(REGEX MATCHALL " I __imp__[^\r\n]+" _imports "${_symbols}")
list(TRANSFORM _imports REPLACE "^ I __imp__" "")
list(REMOVE_DUPLICATES _imports)
list(SORT _imports)
if(NOT _imports)
  message(FATAL_ERROR "${IMPORT_LIBRARY} names no function")
endif()
list(JOIN _imports "\n" _exports)
get_filename_component(_folder ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${_folder})
set(_definitions ${_folder}/${NAME}.def)
file(WRITE ${_definitions} "LIBRARY ${NAME}.dll\nEXPORTS\n${_exports}\n")

# -k: the DLL exports the names without their "@<bytes>". Made in its folder: dlltool
# names its symbols after the output's path.
get_filename_component(_library ${OUTPUT} NAME)
execute_process(COMMAND ${DLLTOOL} -y ${_library} -d ${_definitions} -D ${NAME}.dll -k
                WORKING_DIRECTORY ${_folder} RESULT_VARIABLE _result)
if(_result)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "${DLLTOOL} could not make the delay-import library of ${NAME}.dll")
endif()
# The linker drops the code section of an import member when nothing calls its jump stub
# (calls through __declspec(dllimport) read the address table directly). In a delay-import
# member that section also holds the code the address table points to until the first
# call, so it must stay: renamed and marked as data it is no longer taken for a stub, and
# still lands in .text.
execute_process(COMMAND ${OBJCOPY} --rename-section ".text=.text$delay,contents,alloc,load,readonly,data"
                        ${OUTPUT} RESULT_VARIABLE _result)
if(_result)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "${OBJCOPY} could not keep the loading code of ${NAME}.dll")
endif()
