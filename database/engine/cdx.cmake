# The compound index module of the engine, linked into the engine library and
# into its own tests.
add_library(c4cdx STATIC ${CMAKE_CURRENT_LIST_DIR}/Cdx.cpp)
target_include_directories(c4cdx PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(c4cdx PRIVATE kestrel_fileio)
# Linked into the engine library, whose only exports are its C entry points.
set_target_properties(c4cdx PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
