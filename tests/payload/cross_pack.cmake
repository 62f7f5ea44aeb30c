# The cross-built kelvorn-pack.exe (under Wine) and the native kelvorn-pack must write
# payloads that each other reads back field for field, secrets included.
#   cmake -DPACK_EXE=... -DPACK_NATIVE=... -DWINE_RUN=... -DSOURCE=... -DWORK=... -P cross_pack.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/runtime.exe "MZ")
file(WRITE ${WORK}/movie.swf "FWS\t movie bytes")
file(WRITE ${WORK}/image.bmp "BM  a bitmap of at least twenty-six bytes")
file(WRITE ${WORK}/module.kex "MZ module")
configure_file(${SOURCE}/seeds/full.json ${WORK}/project.json COPYONLY)

function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK} RESULT_VARIABLE result ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGN}\n${err}")
  endif()
endfunction()

run(${WINE_RUN} ${PACK_EXE} build project.json -o windows.exe --runtime runtime.exe)
run(${PACK_NATIVE} build project.json -o linux.exe --runtime runtime.exe)
foreach(projector windows linux)
  run(${WINE_RUN} ${PACK_EXE} dump ${projector}.exe --show-secrets OUTPUT_FILE ${WORK}/${projector}-by-windows.json)
  run(${PACK_NATIVE} dump ${projector}.exe --show-secrets OUTPUT_FILE ${WORK}/${projector}-by-linux.json)
endforeach()
foreach(dump windows-by-linux linux-by-windows linux-by-linux)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/windows-by-windows.json ${WORK}/${dump}.json
                  RESULT_VARIABLE different)
  if(different)
    message(FATAL_ERROR "windows-by-windows.json and ${dump}.json differ (in ${WORK})")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
