# Tests of the practice-test tables: the block reader and path check on
# their own.
kestrel_test(NAME test_testing_block SOURCES test_testing_block.cpp LIBS kestrel_db_testing)
