# Tests of the users and courses screens and their windows.
if(TARGET kestrel_player)
  kestrel_test(NAME test_special_listbox SOURCES test_special_listbox.cpp
    LIBS kestrel_player Qt6::Test GUI)
endif()

if(TARGET kestrel_player)
  kestrel_test(NAME test_users_screens SOURCES test_users_screens.cpp
    LIBS kestrel_player Qt6::Test GUI)
endif()
