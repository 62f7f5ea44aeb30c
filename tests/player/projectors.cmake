# Real projectors packed by kelvorn-pack that play drawn movies under Wine: the timeline,
# buttons clicked and keys pressed by xdotool, FSCommand reaching the form, a transparent
# form and an ActionScript 2 movie behind the glue movie.
if(NOT KELVORN_NATIVE_TOOLS_DIR)
  message(STATUS "tests/player: no KELVORN_NATIVE_TOOLS_DIR, projector tests left out")
  return()
endif()

set(_fixtures ${CMAKE_CURRENT_BINARY_DIR}/fixtures)
set(_movies ${_fixtures}/playback.swf ${_fixtures}/transparent.swf ${_fixtures}/behind_glue.swf)
set(_writer ${KELVORN_NATIVE_TOOLS_DIR}/player_projector_movies)
add_custom_command(OUTPUT ${_movies}
  COMMAND ${_writer} ${_fixtures}
  DEPENDS ${_writer}
  COMMENT "Writing the drawn movies of the projector tests"
  VERBATIM)

# Records the notifications the player sends to the forms (WM_NOTIFY) and what the form
# answered, into the file KELVORN_NOTIFICATION_LOG names.
kelvorn_test_module(notification_probe SOURCES fixtures/notification_probe.cpp OUTPUT_DIR ${_fixtures})

kelvorn_projector_test(player_projector_tests SOURCES projector_test.cpp PROJECTS playback drawn_forms
  DEPENDS ${_movies} notification_probe
  LABELS player gui TIMEOUT 300)
# Screenshots of the whole screen: no other window may come and go meanwhile.
set_tests_properties(player_projector_tests PROPERTIES RUN_SERIAL TRUE)
