# Tests of the compound index module.
kestrel_test(NAME test_cdx
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_cdx_tree.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_cdx_foreign.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_cdx_damage.cpp
  LIBS c4cdx
  LABELS database)

# Our index files as an independent reader (Perl's XBase) sees them.
kestrel_test(NAME test_cdx_peers
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_cdx_perl.cpp
  LIBS c4cdx
  LABELS database peers)

# Arbitrary bytes opened as an index (clang's libFuzzer).
if(KESTREL_FUZZ)
  # The index sources are built into the target so they are instrumented too.
  add_executable(fuzz_cdx ${CMAKE_CURRENT_LIST_DIR}/fuzz_cdx.cpp ${PROJECT_SOURCE_DIR}/database/engine/Cdx.cpp)
  target_include_directories(fuzz_cdx PRIVATE ${PROJECT_SOURCE_DIR}/database/engine)
  target_link_libraries(fuzz_cdx PRIVATE kestrel_fileio)
  target_compile_options(fuzz_cdx PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(fuzz_cdx PRIVATE -fsanitize=fuzzer,address,undefined)
endif()
