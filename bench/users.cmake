# The course list and the directory with many rows, timed outside the tests.
if(TARGET kestrel_player)
  add_executable(users_bench users_bench.cpp)
  target_link_libraries(users_bench PRIVATE kestrel_player)
  add_dependencies(users_bench c4dstand)
  if(TARGET demo_skins)
    add_dependencies(users_bench demo_skins)
  endif()
endif()
