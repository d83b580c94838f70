# The installer's launcher (open a document, start a program, move to the trash),
# window finding for the installer's waits, Start Menu shortcuts as .desktop
# files and the user's shell folders.
find_package(X11 QUIET)
add_library(kestrel_desktop STATIC DesktopEntry.cpp ShellFolders.cpp)
target_include_directories(kestrel_desktop PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kestrel_desktop PUBLIC kestrel_settings)
set_target_properties(kestrel_desktop PROPERTIES AUTOMOC OFF)

if(TARGET Qt6::Core)
  add_library(kestrel_launcher STATIC Launcher.cpp)
  target_include_directories(kestrel_launcher PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(kestrel_launcher PUBLIC Qt6::Core)
  if(TARGET Qt6::Gui)
    target_link_libraries(kestrel_launcher PUBLIC Qt6::Gui)
    target_compile_definitions(kestrel_launcher PRIVATE KESTREL_LAUNCHER_DESKTOP_SERVICES)
  endif()
  set_target_properties(kestrel_launcher PROPERTIES AUTOMOC OFF)
endif()

add_library(kestrel_windows STATIC WindowFinder.cpp)
target_include_directories(kestrel_windows PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kestrel_windows PUBLIC X11::X11)
set_target_properties(kestrel_windows PROPERTIES AUTOMOC OFF)
