# Prefix and path mapping: plain C++, linked into the engine library too.
add_library(kestrel_paths STATIC Prefix.cpp Paths.cpp)
target_include_directories(kestrel_paths PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
set_target_properties(kestrel_paths PROPERTIES AUTOMOC OFF)
