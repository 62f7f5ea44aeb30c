# Delay loading of system libraries by an executable.
#
#   kelvorn_delay_load(TARGET DLLS shell32 bcrypt ...)
#
# TARGET links the named system libraries as before (through whichever layer asks for
# them), but each is loaded when one of its functions is first called instead of when
# the process starts: a start that calls none of them does not pay for loading them.
#
# For each library a delay-import library "lib<name>.a" is made at build time from the
# toolchain's own import library, into a folder that only TARGET searches first, so the
# "-l<name>" on its link line finds the delay-import library and every other program
# links the ordinary one. The first call goes through the toolchain's
# __delayLoadHelper2, which loads the library by name and resolves the function.
# A library or function that cannot be found raises 0xC06D007E (module) or 0xC06D007F
# (procedure) at that call, which the crash filter handles like any other crash.
#
# Only functions may come from such a library (no imported data), as with any delay load.

set(_kelvorn_delay_import_script ${CMAKE_CURRENT_LIST_DIR}/delay_import_library.cmake)

function(kelvorn_delay_load target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "DLLS")
  set(_folder ${CMAKE_CURRENT_BINARY_DIR}/${target}-delay-load)
  set(_outputs)
  foreach(_name IN LISTS ARG_DLLS)
    find_library(KELVORN_IMPORT_LIBRARY_${_name} NAMES lib${_name}.a REQUIRED)
    set(_output ${_folder}/lib${_name}.a)
    add_custom_command(OUTPUT ${_output}
      COMMAND ${CMAKE_COMMAND} -DNAME=${_name} -DIMPORT_LIBRARY=${KELVORN_IMPORT_LIBRARY_${_name}}
              -DOUTPUT=${_output} -DNM=${CMAKE_NM} -DDLLTOOL=${CMAKE_DLLTOOL} -DOBJCOPY=${CMAKE_OBJCOPY}
              -P ${_kelvorn_delay_import_script}
      DEPENDS ${KELVORN_IMPORT_LIBRARY_${_name}} ${_kelvorn_delay_import_script}
      COMMENT "Making the delay-import library of ${_name}.dll for ${target}"
      VERBATIM)
    list(APPEND _outputs ${_output})
  endforeach()
  add_custom_target(${target}_delay_imports DEPENDS ${_outputs})
  add_dependencies(${target} ${target}_delay_imports)
  target_link_directories(${target} BEFORE PRIVATE ${_folder})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${_outputs})
endfunction()
