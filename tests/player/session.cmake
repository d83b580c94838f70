# A learner's whole session on the demo disc's course, through the windows.
if(TARGET kestrel_player AND TARGET demo_disc)
  kestrel_test(NAME test_learner_session SOURCES test_learner_session.cpp
    LIBS kestrel_player kestrel_paths Qt6::Test GUI)
  add_dependencies(test_learner_session c4dstand demo_disc)
  if(TARGET demo_skins)
    add_dependencies(test_learner_session demo_skins)
  endif()
endif()
