# Tests of the users and courses screens and their windows.
if(TARGET kestrel_player)
  kestrel_test(NAME test_special_listbox SOURCES test_special_listbox.cpp
    LIBS kestrel_player Qt6::Test GUI)

  # These start the whole program: the engine library and a demo skin.
  kestrel_test(NAME test_users_screens SOURCES test_users_screens.cpp
    LIBS kestrel_player Qt6::Test GUI)
  add_dependencies(test_users_screens c4dstand)
  if(TARGET demo_skins)
    add_dependencies(test_users_screens demo_skins)
  endif()
endif()

if(TARGET kestrel_player)
  kestrel_test(NAME test_courses_screens SOURCES test_courses_screens.cpp
    LIBS kestrel_player Qt6::Test GUI)
  add_dependencies(test_courses_screens c4dstand)
  if(TARGET demo_skins)
    add_dependencies(test_courses_screens demo_skins)
  endif()
endif()
