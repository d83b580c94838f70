# The student log of many users to PDF, timed outside the tests.
if(TARGET kestrel_player)
  add_executable(report_bench report_bench.cpp)
  target_link_libraries(report_bench PRIVATE kestrel_player)
endif()
