# Loading libraries by name and the plain-message hook: what the table
# classes need of the platform.
add_library(kestrel_base STATIC DynLib.cpp Messages.cpp)
target_include_directories(kestrel_base PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kestrel_base PUBLIC ${CMAKE_DL_LIBS})
