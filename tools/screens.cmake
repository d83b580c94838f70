# screens_player: the player's screenshot tool (tools/screens.sh runs it).
# Each area adds its shots with a fragment tools/screens_<area>.cmake:
#   if(TARGET screens_player)
#     target_sources(screens_player PRIVATE screens/player_<area>.cpp)
#   endif()
if(TARGET kestrel_player)
  add_executable(screens_player screens/main.cpp screens/player_core.cpp)
  target_include_directories(screens_player PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/screens)
  target_link_libraries(screens_player PRIVATE kestrel_player)
  add_dependencies(screens_player c4dstand)
  if(TARGET demo_skins)
    add_dependencies(screens_player demo_skins)
  endif()
endif()
