# The movie page on small courses of its own, with the fake media backend.
if(TARGET kestrel_player)
  kestrel_test(NAME test_movies SOURCES test_movies.cpp LIBS kestrel_player Qt6::Test GUI)
  add_dependencies(test_movies c4dstand)
endif()

# Real playback of the demo disc's clips: headless, and on a virtual X
# display with the video drawn.
if(TARGET kestrel_player AND TARGET demo_disc)
  kestrel_test(NAME test_movies_real SOURCES test_movies_real.cpp LIBS kestrel_player GUI LABELS media)
  add_dependencies(test_movies_real c4dstand demo_disc)
  set_property(TEST test_movies_real APPEND PROPERTY ENVIRONMENT KESTREL_MEDIA_OUTPUT=null)
  add_test(NAME test_movies_real_x11
    COMMAND ${PROJECT_SOURCE_DIR}/tests/platform/media/run-xvfb.sh $<TARGET_FILE:test_movies_real>)
  set_tests_properties(test_movies_real_x11 PROPERTIES
    ENVIRONMENT "KESTREL_MEDIA_OUTPUT=noaudio" LABELS "media;xvfb" TIMEOUT 600)
endif()
