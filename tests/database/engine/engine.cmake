# Tests of the engine library through its C interface.
kestrel_test(NAME test_engine_basic SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_engine_basic.cpp LIBS c4dstand)
kestrel_test(NAME test_engine_interop SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_engine_interop.cpp LIBS c4dstand
  LABELS peers)
kestrel_test(NAME test_engine_foreign SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_engine_foreign.cpp LIBS c4dstand
  LABELS peers)
kestrel_test(NAME test_engine_durability SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_engine_durability.cpp LIBS c4dstand)
kestrel_test(NAME test_engine_concurrency SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_engine_concurrency.cpp LIBS c4dstand)
kestrel_test(NAME test_engine_recovery SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_engine_recovery.cpp LIBS c4dstand
  LABELS peers)

# The binding by name, against the real library and one that lacks entry points.
add_library(c4partial SHARED ${CMAKE_CURRENT_LIST_DIR}/partial_engine.cpp)
target_include_directories(c4partial PRIVATE ${PROJECT_SOURCE_DIR}/database/engine)
set_target_properties(c4partial PROPERTIES OUTPUT_NAME c4partial AUTOMOC OFF)
kestrel_test(NAME test_binding SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_binding.cpp LIBS kestrel_dbbase)
add_dependencies(test_binding c4partial c4dstand)

# libFuzzer over the open-and-read path (clang with -DKESTREL_FUZZ=ON): the
# engine's sources are built into the target so that all of them are
# instrumented.
if(KESTREL_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(_engine ${PROJECT_SOURCE_DIR}/database/engine)
  add_executable(fuzz_open ${CMAKE_CURRENT_LIST_DIR}/fuzz_open.cpp ${_engine}/c4dstand.cpp ${_engine}/Table.cpp
    ${_engine}/FileStore.cpp ${_engine}/Cdx.cpp ${_engine}/KeyExpr.cpp ${PROJECT_SOURCE_DIR}/platform/FileIo.cpp)
  target_include_directories(fuzz_open PRIVATE ${_engine} ${PROJECT_SOURCE_DIR}/platform)
  target_compile_options(fuzz_open PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(fuzz_open PRIVATE -fsanitize=fuzzer,address,undefined)
  set_target_properties(fuzz_open PROPERTIES AUTOMOC OFF)
endif()
