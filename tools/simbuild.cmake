# simbuild: simulation files for the testing control, for tests and the demo course.
if(TARGET Qt6::Gui AND TARGET kestrel_simulation)
  add_executable(simbuild simbuild.cpp)
  target_link_libraries(simbuild PRIVATE kestrel_simulation Qt6::Gui)
endif()
