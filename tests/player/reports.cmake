# The printed reports, rendered to PDF and read back with pdftotext.
if(TARGET kestrel_player)
  kestrel_test(NAME test_reports SOURCES test_reports.cpp
    LIBS kestrel_player kestrel_dbtest Qt6::Test GUI)
  if(TARGET c4dstand)
    add_dependencies(test_reports c4dstand)
  endif()
endif()

# The dormant windows.
if(TARGET kestrel_player)
  kestrel_test(NAME test_dormant SOURCES test_dormant.cpp LIBS kestrel_player Qt6::Test GUI)
endif()

# The challenge screen on a whole player.
if(TARGET kestrel_player)
  kestrel_test(NAME test_challenges SOURCES test_challenges.cpp LIBS kestrel_player kestrel_dbtest Qt6::Test GUI)
  if(TARGET c4dstand)
    add_dependencies(test_challenges c4dstand)
  endif()
  if(TARGET demo_skins)
    add_dependencies(test_challenges demo_skins)
  endif()
endif()
