if(TARGET screens_player)
  target_sources(screens_player PRIVATE screens/player_challenges.cpp)
endif()
