# Tests of the GUI platform layers: media playback (the fake backend and real
# libmpv playback of generated clips), the message service and the display
# and restart layer.
kestrel_test(NAME test_media_player SOURCES test_media_player.cpp LIBS kestrel_gui GUI)
