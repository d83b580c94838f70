# The engine benchmark (Google Benchmark, run by hand or by run-engine.sh).
find_package(benchmark QUIET)
if(benchmark_FOUND AND TARGET c4dstand)
  add_executable(engine_bench engine_bench.cpp)
  target_link_libraries(engine_bench PRIVATE c4dstand benchmark::benchmark)
  set_target_properties(engine_bench PROPERTIES AUTOMOC OFF)
endif()
