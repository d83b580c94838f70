# The movie page's shots (they play the demo disc's clips).
if(TARGET screens_player)
  target_sources(screens_player PRIVATE screens/player_movies.cpp)
  if(TARGET demo_disc)
    add_dependencies(screens_player demo_disc)
  endif()
endif()
