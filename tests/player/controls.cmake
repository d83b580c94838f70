# Tests of the simulation files, the chapter bar and the testing control.
if(TARGET kestrel_simulation)
  kestrel_test(NAME test_simulation SOURCES test_simulation.cpp LIBS kestrel_simulation)
  # Writes the fuzz target's seed (tests/fixtures/fuzz/fuzz_simulation/); run by hand.
  add_executable(make_simulation_seed make_simulation_seed.cpp)
  target_link_libraries(make_simulation_seed PRIVATE kestrel_simulation)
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

# The fuzz target of the simulation reader (clang's libFuzzer).
if(KESTREL_FUZZ AND TARGET PkgConfig::KESTREL_LIBZIP)
  add_executable(fuzz_simulation fuzz_simulation.cpp ${PROJECT_SOURCE_DIR}/player/Simulation.cpp)
  target_include_directories(fuzz_simulation PRIVATE ${PROJECT_SOURCE_DIR}/player)
  target_link_libraries(fuzz_simulation PRIVATE PkgConfig::KESTREL_LIBZIP)
  target_compile_options(fuzz_simulation PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(fuzz_simulation PRIVATE -fsanitize=fuzzer,address,undefined)
  set_target_properties(fuzz_simulation PROPERTIES AUTOMOC OFF)
endif()
