# The shell layer both programs hand work to the desktop through: opening web
# addresses and documents, starting programs, the trash, windows by class.
# Built wherever Qt's core is; with Qt's GUI it opens through QDesktopServices.
if(TARGET Qt6::Core)
  add_library(kestrel_shell STATIC Shell.cpp)
  target_include_directories(kestrel_shell PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(kestrel_shell PUBLIC Qt6::Core kestrel_windows PRIVATE kestrel_paths)
  if(TARGET Qt6::Gui)
    target_link_libraries(kestrel_shell PUBLIC Qt6::Gui)
    target_compile_definitions(kestrel_shell PRIVATE KESTREL_SHELL_DESKTOP_SERVICES)
  endif()
  set_target_properties(kestrel_shell PROPERTIES AUTOMOC OFF)
endif()
