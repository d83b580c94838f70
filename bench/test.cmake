# The practice test's question list and drawing, timed outside the tests.
find_package(benchmark QUIET)
if(benchmark_FOUND AND TARGET kestrel_player)
  add_executable(test_bench test_bench.cpp)
  target_link_libraries(test_bench PRIVATE kestrel_player kestrel_paths benchmark::benchmark)
  add_dependencies(test_bench c4dstand)
endif()
