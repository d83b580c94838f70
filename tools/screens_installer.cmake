# screens_installer: the installer's windows and message boxes as PNG files,
# met in the runs of the demo discs (tools/screens.sh runs it under
# xvfb-run).
if(TARGET kestrel_installer_gui)
  add_executable(screens_installer screens_installer.cpp)
  target_link_libraries(screens_installer PRIVATE kestrel_installer_gui)
  if(TARGET demo_disc_newer)
    add_dependencies(screens_installer demo_disc demo_disc_newer)
  endif()
endif()
