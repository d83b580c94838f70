# The GUI side of the platform: media playback over libmpv, the message
# service and the display and restart layer, with the shell layer linked in.
# Built with the Qt programs only.
if(KESTREL_GUI)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(MPV REQUIRED IMPORTED_TARGET mpv)
  # The restart goes through the session manager on D-Bus.
  find_package(Qt6 REQUIRED COMPONENTS DBus)

  add_library(kestrel_gui STATIC
    MediaPlayer.cpp MpvBackend.cpp FakeMediaBackend.cpp
    MessageService.cpp Display.cpp Restart.cpp MpvLazy.cpp SessionSignals.cpp)
  target_include_directories(kestrel_gui PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(kestrel_gui
    PUBLIC Qt6::Widgets kestrel_base kestrel_codec kestrel_paths kestrel_shell ${CMAKE_DL_LIBS})
  # libmpv's headers only: MpvLazy.cpp binds the library on first use.
  target_include_directories(kestrel_gui PRIVATE ${MPV_INCLUDE_DIRS})
  target_link_libraries(kestrel_gui PRIVATE Qt6::DBus)
endif()
