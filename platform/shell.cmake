# The shell layer (opening web addresses and documents, starting programs)
# and the desktop's restart, which goes through the session manager on D-Bus.
if(KESTREL_GUI)
  find_package(Qt6 REQUIRED COMPONENTS DBus)
  target_sources(kestrel_gui PRIVATE Shell.cpp Restart.cpp)
  target_link_libraries(kestrel_gui PRIVATE Qt6::DBus kestrel_windows)
endif()
