# The engine on a large table under a small cache budget (built once per run).
kestrel_test(NAME test_engine_scale SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_engine_scale.cpp LIBS c4dstand)
