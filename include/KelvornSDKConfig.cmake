# The runtime-module SDK as a CMake package: the headers of this folder as the target
# Kelvorn::SDK, and kelvorn_add_module() for a ".kex" built with them.
#
#   find_package(KelvornSDK REQUIRED CONFIG PATHS path/to/kelvorn/include)
#   kelvorn_add_module(greeter greeter.cpp)      # -> greeter.kex
#
# A ".kex" is a 32-bit Windows DLL: configure with the mingw-w64 i686 compilers
# (i686-w64-mingw32-g++; docs/sdk.md has a toolchain file).
if(TARGET Kelvorn::SDK)
  return()
endif()

add_library(kelvorn_sdk_headers INTERFACE IMPORTED GLOBAL)
add_library(Kelvorn::SDK ALIAS kelvorn_sdk_headers)
set_target_properties(kelvorn_sdk_headers PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${CMAKE_CURRENT_LIST_DIR}"
  INTERFACE_COMPILE_FEATURES cxx_std_20
  INTERFACE_COMPILE_DEFINITIONS "UNICODE;_UNICODE;WIN32_LEAN_AND_MEAN;NOMINMAX")
set(KelvornSDK_VERSION 1.0)

# One ".kex": a shared library without the "lib" prefix, linked statically so that the
# projector can load it from its temporary folder without the toolchain's DLLs, and
# stripped of its symbols (a projector carries it whole; the exports stay).
function(kelvorn_add_module target)
  add_library(${target} SHARED ${ARGN})
  target_link_libraries(${target} PRIVATE Kelvorn::SDK)
  target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++ -s)
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".kex")
endfunction()
