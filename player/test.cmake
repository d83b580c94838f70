# Test taking, item review, score report and saved results: the score helpers
# and the test run (free of Qt, so the sanitizer build runs their tests too),
# the answer rows, the running report and the test screens of the main window.
add_library(kestrel_percentage STATIC uPercentage.cpp)
target_include_directories(kestrel_percentage PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})

add_library(kestrel_testrun STATIC uTestRun.cpp)
target_include_directories(kestrel_testrun PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kestrel_testrun PUBLIC
  kestrel_percentage kestrel_db_sessions kestrel_db_testing kestrel_db_users kestrel_paths kestrel_fileio)
set_target_properties(kestrel_testrun PROPERTIES AUTOMOC OFF)

# The learner's progress in a course: viewed marks and the training session.
add_library(kestrel_progress STATIC uCourseProgress.cpp)
target_include_directories(kestrel_progress PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kestrel_progress PUBLIC kestrel_db_sessions kestrel_db_users)
set_target_properties(kestrel_progress PROPERTIES AUTOMOC OFF)

if(KESTREL_GUI)
  target_link_libraries(kestrel_player PUBLIC kestrel_percentage kestrel_testrun kestrel_progress)
endif()
