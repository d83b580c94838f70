# The registry and INI file layers both programs read their settings through.
add_library(kestrel_settings STATIC Registry.cpp IniFile.cpp)
target_include_directories(kestrel_settings PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kestrel_settings PUBLIC kestrel_paths PRIVATE kestrel_fileio)
set_target_properties(kestrel_settings PROPERTIES AUTOMOC OFF)
