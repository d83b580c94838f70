# Tests of test taking, item review, score report and saved results.
if(TARGET kestrel_percentage)
  kestrel_test(NAME test_percentage SOURCES test_percentage.cpp LIBS kestrel_percentage)
endif()

if(TARGET kestrel_player AND TARGET kestrel_dbtest)
  kestrel_test(NAME test_testscreens SOURCES test_testscreens.cpp
    LIBS kestrel_player kestrel_dbtest kestrel_paths Qt6::Test GUI)
  add_dependencies(test_testscreens c4dstand)
endif()
