# Shared support for the table-class tests: the engine fixture, and the
# engine library built before any test that loads it.
add_library(kestrel_dbtest INTERFACE)
target_include_directories(kestrel_dbtest INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kestrel_dbtest INTERFACE kestrel_dbbase)
