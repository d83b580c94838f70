# Start Menu shortcuts as .desktop files, the user's shell folders, and window
# finding (the installer's waits, the player's interactive programs).
find_package(X11 QUIET)
add_library(kestrel_desktop STATIC DesktopEntry.cpp ShellFolders.cpp)
target_include_directories(kestrel_desktop PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kestrel_desktop PUBLIC kestrel_settings)
set_target_properties(kestrel_desktop PROPERTIES AUTOMOC OFF)

add_library(kestrel_windows STATIC WindowFinder.cpp)
target_include_directories(kestrel_windows PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kestrel_windows PUBLIC X11::X11)
set_target_properties(kestrel_windows PROPERTIES AUTOMOC OFF)
