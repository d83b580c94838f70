# Tests of the practice-test tables: through the real engine library and
# real files, and the block reader and path check on their own.
kestrel_test(NAME test_testing SOURCES test_testing.cpp test_testing_authoring.cpp
             LIBS kestrel_db_testing kestrel_dbtest)
kestrel_test(NAME test_testing_block SOURCES test_testing_block.cpp LIBS kestrel_db_testing)
if(TARGET c4dstand)
  add_dependencies(test_testing c4dstand)
endif()
