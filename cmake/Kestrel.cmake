# Helpers shared by every folder's CMakeLists.

# Test data kept in the checkout (foreign tables, fuzz seeds), so a clone
# anywhere runs every test.
set(KESTREL_FIXTURES_DIR ${PROJECT_SOURCE_DIR}/tests/fixtures)

# kestrel_test(NAME name SOURCES ... LIBS ... [GUI] [LABELS ...])
# A GoogleTest executable registered with ctest. GUI tests run on the
# offscreen Qt platform and are left out of GUI-less (sanitizer) builds.
function(kestrel_test)
  cmake_parse_arguments(T "GUI" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  if(T_GUI AND NOT KESTREL_GUI)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  # Test support shared across folders (tests/*.h).
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${T_NAME} PRIVATE
    KESTREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    KESTREL_BINARY_DIR="${PROJECT_BINARY_DIR}"
    KESTREL_FIXTURES_DIR="${KESTREL_FIXTURES_DIR}")
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set(_env "QT_QPA_PLATFORM=offscreen")
  set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${_env}" TIMEOUT 600)
  if(T_LABELS)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()
