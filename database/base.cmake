# The engine binding every table class builds on.
add_library(kestrel_dbbase STATIC Codebase2.cpp)
target_include_directories(kestrel_dbbase PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/engine)
target_link_libraries(kestrel_dbbase PUBLIC kestrel_base)
