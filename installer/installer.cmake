# The installer CorvaneInstall: its script, path macros, registry roots and
# version reader (plain C++, also built and tested without the GUI), and the
# Qt side (the main window, the folder picker and the version component).
add_library(kestrel_installer_core STATIC
  PeVersionResource.cpp InstallScript.cpp DirMacros.cpp RootKeys.cpp)
target_include_directories(kestrel_installer_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kestrel_installer_core PUBLIC kestrel_settings kestrel_paths)
set_target_properties(kestrel_installer_core PROPERTIES AUTOMOC OFF)

if(KESTREL_GUI)
  add_library(kestrel_installer_gui STATIC Unit1.cpp BrowseFolder.cpp VersInfo.cpp)
  target_link_libraries(kestrel_installer_gui PUBLIC kestrel_installer_core kestrel_codec Qt6::Widgets)

  add_executable(CorvaneInstall main.cpp)
  target_link_libraries(CorvaneInstall PRIVATE kestrel_installer_gui)
endif()
