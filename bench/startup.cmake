# The player's start-up on 10,000 users and 1,000 courses (bench/run-startup.sh).
if(TARGET kestrel_player)
  add_executable(bench_startup startup_bench.cpp)
  target_link_libraries(bench_startup PRIVATE kestrel_player)
  target_include_directories(bench_startup PRIVATE ${PROJECT_SOURCE_DIR}/database/engine)
  target_link_libraries(bench_startup PRIVATE c4dstand)
  add_dependencies(bench_startup c4dstand)
endif()
