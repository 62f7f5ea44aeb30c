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
