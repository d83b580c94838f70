# Tests of the player's start-up, skins, dialogs and window chrome.
if(TARGET kestrel_player)
  kestrel_test(NAME test_lantern_core
    SOURCES core/test_startup.cpp core/test_skins.cpp core/test_dialogs.cpp core/test_chrome.cpp
    LIBS kestrel_player Qt6::Test GUI)
  target_include_directories(test_lantern_core PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/core)
  target_link_libraries(test_lantern_core PRIVATE ${CMAKE_DL_LIBS})
  add_dependencies(test_lantern_core c4dstand)
  if(TARGET demo_skins)
    add_dependencies(test_lantern_core demo_skins)
  endif()
endif()
