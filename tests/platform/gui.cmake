# Tests of the GUI platform layers: media playback (the fake backend and real
# libmpv playback of generated clips), the message service and the display
# and restart layer.
kestrel_test(NAME test_media_player SOURCES test_media_player.cpp LIBS kestrel_gui GUI)

# Real playback, headless: no video window, no sound.
kestrel_test(NAME test_media_mpv SOURCES test_media_mpv.cpp LIBS kestrel_gui Qt6::Test GUI LABELS media)
if(TARGET test_media_mpv)
  set_property(TEST test_media_mpv APPEND PROPERTY ENVIRONMENT KESTREL_MEDIA_OUTPUT=null)
  # The same binary on a virtual X display, with the video drawn.
  add_test(NAME test_media_mpv_x11
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/media/run-xvfb.sh $<TARGET_FILE:test_media_mpv>)
  set_tests_properties(test_media_mpv_x11 PROPERTIES
    ENVIRONMENT "KESTREL_MEDIA_OUTPUT=noaudio" LABELS "media;xvfb" TIMEOUT 600)
endif()

kestrel_test(NAME test_message_service SOURCES test_message_service.cpp LIBS kestrel_gui GUI)
kestrel_test(NAME test_display SOURCES test_display.cpp LIBS kestrel_gui GUI)
