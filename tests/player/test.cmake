# Tests of test taking, item review, score report and saved results.
if(TARGET kestrel_percentage)
  kestrel_test(NAME test_percentage SOURCES test_percentage.cpp LIBS kestrel_percentage)
endif()

if(TARGET kestrel_player AND TARGET kestrel_dbtest)
  kestrel_test(NAME test_testscreens SOURCES test_testscreens.cpp
    LIBS kestrel_player kestrel_dbtest kestrel_paths Qt6::Test GUI)
  add_dependencies(test_testscreens c4dstand)
endif()

# The test run and the course progress without windows, on the real engine.
if(TARGET kestrel_testrun AND TARGET kestrel_progress)
  kestrel_test(NAME test_testrun SOURCES test_testrun.cpp test_course_progress.cpp
    LIBS kestrel_testrun kestrel_progress kestrel_dbtest)
  if(TARGET c4dstand)
    add_dependencies(test_testrun c4dstand)
  endif()
endif()
