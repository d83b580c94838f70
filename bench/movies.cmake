# The movie page's latency with real playback, a timed tool run by hand
# under a virtual display: bench/run-movies.sh.
if(KESTREL_GUI AND TARGET kestrel_player)
  add_executable(movies_latency movies_latency.cpp)
  target_link_libraries(movies_latency PRIVATE kestrel_player Qt6::Test)
  add_dependencies(movies_latency c4dstand)
endif()
