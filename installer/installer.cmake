# The installer CorvaneInstall: its script, path macros, registry roots,
# version reader, rich-text reader and its runs (plain C++, also built and
# tested without the GUI), and the Qt side (the main window, the agreement,
# the folder picker and the version component).
add_library(kestrel_installer_core STATIC
  PeVersionResource.cpp InstallScript.cpp DirMacros.cpp RootKeys.cpp RichText.cpp
  InstallerState.cpp RunHost.cpp PathGuard.cpp FileOps.cpp InstallRun.cpp PreInstall.cpp UpdateRun.cpp
  UninstallRun.cpp)
target_include_directories(kestrel_installer_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kestrel_installer_core PUBLIC
  kestrel_settings kestrel_paths kestrel_base kestrel_desktop kestrel_shell kestrel_windows
  kestrel_db_users kestrel_db_testing)
set_target_properties(kestrel_installer_core PROPERTIES AUTOMOC OFF)

if(KESTREL_GUI)
  add_library(kestrel_installer_gui STATIC Unit1.cpp Agreement.cpp BrowseFolder.cpp VersInfo.cpp)
  target_link_libraries(kestrel_installer_gui PUBLIC kestrel_installer_core kestrel_codec kestrel_gui Qt6::Widgets)

  add_executable(CorvaneInstall main.cpp)
  target_link_libraries(CorvaneInstall PRIVATE kestrel_installer_gui)
  # The pre-install loads the engine from the program's folder.
  if(TARGET c4dstand)
    add_dependencies(CorvaneInstall c4dstand)
  endif()
endif()
