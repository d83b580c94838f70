# Tests of the users, courses, sessions and assignments tables, through the
# real engine library and real files.
kestrel_test(NAME test_users SOURCES test_users.cpp LIBS kestrel_db_users kestrel_dbtest)
kestrel_test(NAME test_courses SOURCES test_courses.cpp LIBS kestrel_db_users kestrel_dbtest)
if(TARGET c4dstand)
  add_dependencies(test_users c4dstand)
  add_dependencies(test_courses c4dstand)
endif()
kestrel_test(NAME test_sessions SOURCES test_sessions.cpp LIBS kestrel_db_sessions kestrel_dbtest)
kestrel_test(NAME test_assign SOURCES test_assign.cpp LIBS kestrel_db_sessions kestrel_dbtest)
if(TARGET c4dstand)
  add_dependencies(test_sessions c4dstand)
  add_dependencies(test_assign c4dstand)
endif()
