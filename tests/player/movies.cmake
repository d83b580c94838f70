# The movie page on small courses of its own, with the fake media backend.
if(TARGET kestrel_player)
  kestrel_test(NAME test_movies SOURCES test_movies.cpp LIBS kestrel_player GUI)
  add_dependencies(test_movies c4dstand)
endif()
