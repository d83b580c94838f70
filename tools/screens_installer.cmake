# screens_installer: the installer's windows as PNG files (tools/screens.sh
# runs it under xvfb-run).
if(TARGET kestrel_installer_gui)
  add_executable(screens_installer screens_installer.cpp)
  target_link_libraries(screens_installer PRIVATE kestrel_installer_gui)
endif()
