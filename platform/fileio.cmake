# File helpers shared by the engine library and the settings layers.
add_library(kestrel_fileio STATIC FileIo.cpp)
target_include_directories(kestrel_fileio PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
set_target_properties(kestrel_fileio PROPERTIES AUTOMOC OFF)
