# Test helpers shared by both builds.
#
#   kelvorn_test(NAME SOURCES files... [LIBS libs...] [LABELS labels...] [TIMEOUT s])
#
# builds a Google Test program and registers it with CTest. In the win32 build the
# program runs under Wine through CMAKE_CROSSCOMPILING_EMULATOR.

if(KELVORN_WINDOWS)
  # Debian ships Google Test as sources only for other targets: build them with the
  # cross compiler. The win32 thread model has no pthreads.
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # The win32 thread model has no std::mutex: Google Test's one use of it is replaced.
  target_compile_options(gtest PUBLIC
    "SHELL:-include ${PROJECT_SOURCE_DIR}/tests/support/gtest_notification_win32.h")
  set(KELVORN_GTEST_LIBS gtest gmock)
else()
  find_package(GTest REQUIRED)
  set(KELVORN_GTEST_LIBS GTest::gtest GTest::gmock)
endif()

function(kelvorn_test name)
  cmake_parse_arguments(T "" "TIMEOUT;MAIN" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_MAIN)
    target_link_libraries(${name} PRIVATE ${T_LIBS} ${KELVORN_GTEST_LIBS})
  else()
    target_link_libraries(${name} PRIVATE ${T_LIBS} ${KELVORN_GTEST_LIBS} kelvorn_gtest_main)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "KELVORN_SOURCE_DIR=${PROJECT_SOURCE_DIR};KELVORN_BINARY_DIR=${CMAKE_BINARY_DIR}")
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# Windows-only helpers for the end-to-end tests, whose projectors the native kelvorn-pack
# makes at build time (KELVORN_NATIVE_TOOLS_DIR).
#
#   kelvorn_test_module(TARGET SOURCES files... OUTPUT_DIR dir [OUTPUT_NAME name] [LIBS libs...])
#
# builds a runtime module, OUTPUT_DIR/<OUTPUT_NAME or TARGET>.kex, against include/ and
# tests/support alone, as a ".kex" from elsewhere would be, linked statically so that
# the projector can load it from its temporary folder without the toolchain's DLLs.
function(kelvorn_test_module target)
  cmake_parse_arguments(M "" "OUTPUT_DIR;OUTPUT_NAME" "SOURCES;LIBS" ${ARGN})
  add_library(${target} SHARED ${M_SOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(${target} PRIVATE ${M_LIBS})
  target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".kex"
    LIBRARY_OUTPUT_DIRECTORY ${M_OUTPUT_DIR} RUNTIME_OUTPUT_DIRECTORY ${M_OUTPUT_DIR})
  if(M_OUTPUT_NAME)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${M_OUTPUT_NAME})
  endif()
endfunction()

#   kelvorn_test_projector(OUTPUT exe PROJECT json [FILES files...] [RUNTIME target] [DEPENDS deps...]
#                          [STANDARD_MODULES])
#
# packs the project into OUTPUT with the runtime target's executable: RUNTIME, by default
# kelvorn_edited_runtime (the runtime as kelvorn-pack edits it, tests/CMakeLists.txt).
# STANDARD_MODULES lets the project name the standard modules ("modules": [...]) of this
# build. A project outside OUTPUT's folder is first copied there with
# FILES, since a project names its files relative to itself. DEPENDS lists what else the
# project takes in (movies, modules).
function(kelvorn_test_projector)
  cmake_parse_arguments(P "STANDARD_MODULES" "OUTPUT;PROJECT;RUNTIME" "FILES;DEPENDS" ${ARGN})
  if(NOT P_RUNTIME)
    set(P_RUNTIME kelvorn_edited_runtime)
  endif()
  set(_modules)
  if(P_STANDARD_MODULES)
    set(_modules --modules ${KELVORN_MODULES_DIR})
    list(APPEND P_DEPENDS kelvorn_standard_modules)
  endif()
  set(_pack ${KELVORN_NATIVE_TOOLS_DIR}/kelvorn-pack)
  get_filename_component(_folder ${P_OUTPUT} DIRECTORY)
  get_filename_component(_project_folder ${P_PROJECT} DIRECTORY)
  get_filename_component(_project_name ${P_PROJECT} NAME)
  get_filename_component(_output_name ${P_OUTPUT} NAME)
  set(_copy)
  if(NOT _project_folder STREQUAL _folder)
    set(_copy COMMAND ${CMAKE_COMMAND} -E copy ${P_PROJECT} ${P_FILES} ${_folder}/)
  endif()
  add_custom_command(OUTPUT ${P_OUTPUT}
    ${_copy}
    COMMAND ${_pack} build ${_folder}/${_project_name} -o ${P_OUTPUT} --runtime $<TARGET_FILE:${P_RUNTIME}> ${_modules}
    DEPENDS ${P_PROJECT} ${P_FILES} ${P_DEPENDS} ${P_RUNTIME} ${_pack}
    COMMENT "Packing test projector ${_output_name}"
    VERBATIM)
endfunction()

#   kelvorn_test_projectors(TARGET PROJECTS names... SOURCE_DIR dir OUTPUT_DIR dir
#                           [FILES files...] [DEPENDS deps...])
#
# packs SOURCE_DIR/<name>.json into OUTPUT_DIR/<name>.exe for each name, as above, and
# makes TARGET build them all.
function(kelvorn_test_projectors target)
  cmake_parse_arguments(P "" "SOURCE_DIR;OUTPUT_DIR" "PROJECTS;FILES;DEPENDS" ${ARGN})
  set(_projectors)
  foreach(_project ${P_PROJECTS})
    kelvorn_test_projector(OUTPUT ${P_OUTPUT_DIR}/${_project}.exe PROJECT ${P_SOURCE_DIR}/${_project}.json
      FILES ${P_FILES} DEPENDS ${P_DEPENDS})
    list(APPEND _projectors ${P_OUTPUT_DIR}/${_project}.exe)
  endforeach()
  add_custom_target(${target} DEPENDS ${_projectors})
endfunction()

#   kelvorn_projector_test(NAME SOURCES files... PROJECTS names... [MOVIES movies...]
#                          [FILES files...] [DEPENDS deps...] [LABELS labels...] [TIMEOUT s])
#
# an area's end-to-end test on real projectors, its fixtures in the fixtures/ folder of
# the area's source and build folders. Each MOVIES entry "movie=script" or
# "movie=script@version" compiles the test script fixtures/<script>.txt into
# fixtures/<movie>.swf, SWF version 10 unless given. Each project is packed as
# kelvorn_test_projectors does, with FILES and DEPENDS (runtime modules written into
# fixtures/, movies made otherwise), by the target NAME_projectors; NAME is the test
# program, linked with the runtime, built after them.
function(kelvorn_projector_test name)
  cmake_parse_arguments(E "" "TIMEOUT" "SOURCES;PROJECTS;MOVIES;FILES;DEPENDS;LABELS" ${ARGN})
  set(_fixtures ${CMAKE_CURRENT_BINARY_DIR}/fixtures)
  set(_source ${CMAKE_CURRENT_SOURCE_DIR}/fixtures)
  file(MAKE_DIRECTORY ${_fixtures})
  set(_movies)
  foreach(_entry IN LISTS E_MOVIES)
    if(NOT _entry MATCHES "^([A-Za-z0-9_]+)=([A-Za-z0-9_]+)(@([0-9]+))?$")
      message(FATAL_ERROR "kelvorn_projector_test(${name}): movie \"${_entry}\" is not movie=script[@version]")
    endif()
    set(_movie ${_fixtures}/${CMAKE_MATCH_1}.swf)
    set(_script ${_source}/${CMAKE_MATCH_2}.txt)
    set(_version 10)
    if(CMAKE_MATCH_4)
      set(_version ${CMAKE_MATCH_4})
    endif()
    kelvorn_movie(OUTPUT ${_movie} TEST_SCRIPT ${_script} OPTIONS --swf-version ${_version})
    list(APPEND _movies ${_movie})
  endforeach()
  kelvorn_test_projectors(${name}_projectors SOURCE_DIR ${_source} OUTPUT_DIR ${_fixtures}
    PROJECTS ${E_PROJECTS} FILES ${E_FILES} DEPENDS ${_movies} ${E_DEPENDS})
  kelvorn_test(${name} SOURCES ${E_SOURCES} LIBS kelvorn_runtime LABELS ${E_LABELS} TIMEOUT ${E_TIMEOUT})
  add_dependencies(${name} ${name}_projectors)
endfunction()

# The libFuzzer targets of the native build (KELVORN_FUZZ).
#
#   kelvorn_fuzzer(NAME SOURCES files... [INSTRUMENTED libs...] [LIBS libs...]
#                  [DEFINITIONS defs...] CORPUS dirs... [SEED_GENERATOR target]
#                  [SECONDS s] [MAX_LEN bytes] [MALLOC_LIMIT_MB mb] [ENVIRONMENT vars...]
#                  LABELS labels...)
#
# builds NAME with -fsanitize=fuzzer and registers the bounded run `make test` makes (and
# `make fuzz` lengthens through KELVORN_FUZZ_SECONDS, tools/fuzz.sh): SECONDS of fuzzing,
# 20 by default, from the CORPUS folders, new inputs going to a scratch corpus in the
# build folder so that the seeds stay as they are. INSTRUMENTED names libraries whose
# sources are compiled into the fuzzer itself, so that they carry its coverage
# instrumentation. SEED_GENERATOR is a program that writes seeds into the first CORPUS
# folder before each run. The test carries the label "fuzz" besides LABELS.
function(kelvorn_fuzzer name)
  cmake_parse_arguments(F "" "SEED_GENERATOR;SECONDS;MAX_LEN;MALLOC_LIMIT_MB"
    "SOURCES;INSTRUMENTED;LIBS;DEFINITIONS;CORPUS;ENVIRONMENT;LABELS" ${ARGN})
  set(_sources ${F_SOURCES})
  foreach(_library IN LISTS F_INSTRUMENTED)
    get_target_property(_library_sources ${_library} SOURCES)
    get_target_property(_library_dir ${_library} SOURCE_DIR)
    list(TRANSFORM _library_sources PREPEND ${_library_dir}/)
    list(APPEND _sources ${_library_sources})
  endforeach()
  list(REMOVE_DUPLICATES _sources)
  add_executable(${name} ${_sources})
  target_compile_definitions(${name} PRIVATE ${F_DEFINITIONS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS})

  if(NOT F_SECONDS)
    set(F_SECONDS 20)
  endif()
  if(NOT F_MALLOC_LIMIT_MB)
    set(F_MALLOC_LIMIT_MB 256)
  endif()
  set(_options -max_total_time=\${KELVORN_FUZZ_SECONDS:-${F_SECONDS}} -timeout=10)
  if(F_MAX_LEN)
    list(APPEND _options -max_len=${F_MAX_LEN})
  endif()
  list(APPEND _options -malloc_limit_mb=${F_MALLOC_LIMIT_MB} -rss_limit_mb=2048 -print_final_stats=1)
  list(JOIN _options " " _options)

  set(_scratch ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  set(_folders "'${_scratch}'")
  foreach(_folder IN LISTS F_CORPUS)
    string(APPEND _folders " '${_folder}'")
  endforeach()
  set(_prepare "mkdir -p '${_scratch}'")
  set(_generator)
  if(F_SEED_GENERATOR)
    list(GET F_CORPUS 0 _seeds)
    string(APPEND _prepare " '${_seeds}' && \"$1\" '${_seeds}'")
    set(_generator $<TARGET_FILE:${F_SEED_GENERATOR}>)
  endif()
  add_test(NAME ${name}
    COMMAND sh -c "${_prepare} && exec \"$0\" ${_options} ${_folders}" $<TARGET_FILE:${name}> ${_generator})
  set_tests_properties(${name} PROPERTIES TIMEOUT 120 LABELS "${F_LABELS};fuzz")
  if(F_ENVIRONMENT)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${F_ENVIRONMENT}")
  endif()
endfunction()

#   kelvorn_tree_check(NAME TOOL script TESTS script LABEL label)
#
# registers a Python check of the whole source tree, NAME (tools/<TOOL> on the tree), and
# its own tests on small fixture trees, NAME_tests (the TESTS script, handed the tool).
# Both run once, in the native build.
function(kelvorn_tree_check name)
  cmake_parse_arguments(C "" "TOOL;TESTS;LABEL" "" ${ARGN})
  if(KELVORN_WINDOWS)
    return()
  endif()
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(_tool ${PROJECT_SOURCE_DIR}/tools/${C_TOOL})
  add_test(NAME ${name} COMMAND Python3::Interpreter ${_tool} ${PROJECT_SOURCE_DIR})
  add_test(NAME ${name}_tests COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/${C_TESTS} ${_tool})
  set_tests_properties(${name} ${name}_tests PROPERTIES TIMEOUT 60 LABELS ${C_LABEL})
endfunction()
