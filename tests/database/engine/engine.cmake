# Tests of the engine library through its C interface.
kestrel_test(NAME test_engine_basic SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_engine_basic.cpp LIBS c4dstand)
kestrel_test(NAME test_engine_interop SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_engine_interop.cpp LIBS c4dstand
  LABELS peers)
kestrel_test(NAME test_engine_foreign SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_engine_foreign.cpp LIBS c4dstand
  LABELS peers)
kestrel_test(NAME test_engine_durability SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_engine_durability.cpp LIBS c4dstand)
