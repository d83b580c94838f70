# Tests of the compound index module.
kestrel_test(NAME test_cdx
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_cdx_tree.cpp ${CMAKE_CURRENT_LIST_DIR}/test_cdx_foreign.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_cdx_perl.cpp
  LIBS c4cdx
  LABELS database)
