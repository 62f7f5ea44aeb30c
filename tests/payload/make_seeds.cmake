# Builds the fuzzer's seed corpus: real projectors made by kelvorn-pack from the small
# projects beside this script, on a two-byte stand-in runtime.
#   cmake -DPACK=... -DSOURCE=... -DOUT=... -P make_seeds.cmake
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT}/input)
set(in ${OUT}/input)
file(WRITE ${in}/runtime.exe "MZ")
file(WRITE ${in}/movie.swf "FWS\t movie bytes of a seed")
file(WRITE ${in}/image.bmp "BM  a bitmap of at least twenty-six bytes")
file(WRITE ${in}/module.kex "MZ module")
file(GLOB projects ${SOURCE}/*.json)
foreach(project IN LISTS projects)
  get_filename_component(name ${project} NAME_WE)
  configure_file(${project} ${in}/${name}.json COPYONLY)
  execute_process(COMMAND ${PACK} build ${in}/${name}.json -o ${OUT}/${name}.exe --runtime ${in}/runtime.exe
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "kelvorn-pack failed on ${project}")
  endif()
endforeach()
file(REMOVE_RECURSE ${in})
