# Test taking, item review, score report and saved results: the score helpers
# (free of Qt, so the sanitizer build runs their tests too), the answer rows,
# the running report and the test screens of the main window.
add_library(kestrel_percentage STATIC uPercentage.cpp)
target_include_directories(kestrel_percentage PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})

if(KESTREL_GUI)
  target_link_libraries(kestrel_player PUBLIC kestrel_percentage)
endif()
