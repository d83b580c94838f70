# The installer's constructors of the courses and tests tables, which load
# the engine library themselves.
kestrel_test(NAME test_own_engine SOURCES test_own_engine.cpp LIBS kestrel_db_users kestrel_db_testing kestrel_dbtest)
if(TARGET c4dstand)
  add_dependencies(test_own_engine c4dstand)
endif()
