# The engine library libc4dstand.so: data, memo and log files here, the
# compound index from c4cdx. Programs load it at run time by name.
add_library(c4dstand SHARED
  ${CMAKE_CURRENT_LIST_DIR}/c4dstand.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileStore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KeyExpr.cpp)
set_target_properties(c4dstand PROPERTIES OUTPUT_NAME c4dstand CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON AUTOMOC OFF)
target_include_directories(c4dstand PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(c4dstand PRIVATE c4cdx kestrel_fileio)
if(TARGET kestrel_paths)
  target_link_libraries(c4dstand PRIVATE kestrel_paths)
  target_compile_definitions(c4dstand PRIVATE KESTREL_HAVE_PATHS)
endif()
