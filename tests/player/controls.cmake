# Tests of the simulation files, the chapter bar and the testing control.
if(TARGET kestrel_simulation)
  kestrel_test(NAME test_simulation SOURCES test_simulation.cpp LIBS kestrel_simulation)
endif()

if(TARGET kestrel_controls)
  kestrel_test(NAME test_chapterbar SOURCES test_chapterbar.cpp
    LIBS kestrel_controls kestrel_paths Qt6::Test GUI)
endif()

if(TARGET kestrel_controls AND TARGET simbuild)
  kestrel_test(NAME test_bmtesting SOURCES test_bmtesting.cpp
    LIBS kestrel_controls kestrel_paths Qt6::Test GUI)
  target_compile_definitions(test_bmtesting PRIVATE SIMBUILD_PATH="$<TARGET_FILE:simbuild>")
  add_dependencies(test_bmtesting simbuild)
endif()
