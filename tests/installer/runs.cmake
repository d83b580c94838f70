# Tests of the installer's runs (install, pre-install, update, uninstall)
# and their helpers: plain C++, so they also run in the sanitizer build.
foreach(_lib selfreg_ok selfreg_fails noentry)
  if(_lib STREQUAL "noentry")
    add_library(${_lib} MODULE ${CMAKE_CURRENT_LIST_DIR}/fixtures/noentry.c)
  else()
    add_library(${_lib} MODULE ${CMAKE_CURRENT_LIST_DIR}/fixtures/selfreg.c)
  endif()
  set_target_properties(${_lib} PROPERTIES PREFIX "" OUTPUT_NAME ${_lib} AUTOMOC OFF
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/selfreg)
endforeach()
target_compile_definitions(selfreg_ok PRIVATE SELFREG_RESULT=0)
target_compile_definitions(selfreg_fails PRIVATE SELFREG_RESULT=5)

kestrel_test(NAME test_install_run SOURCES test_install_run.cpp test_install_helpers.cpp test_uninstall_run.cpp
  LIBS kestrel_installer_core)
add_dependencies(test_install_run selfreg_ok selfreg_fails noentry)
target_compile_definitions(test_install_run PRIVATE KESTREL_SELFREG_DIR="${CMAKE_CURRENT_BINARY_DIR}/selfreg")

kestrel_test(NAME test_preinstall SOURCES test_preinstall.cpp LIBS kestrel_installer_core)
if(TARGET c4dstand)
  add_dependencies(test_preinstall c4dstand)
endif()

kestrel_test(NAME test_installer_window SOURCES test_installer_window.cpp LIBS kestrel_installer_gui GUI)

# The installer program run without a person at the keyboard.
if(TARGET CorvaneInstall)
  kestrel_test(NAME test_installer_auto SOURCES test_installer_auto.cpp LIBS kestrel_installer_core GUI)
  add_dependencies(test_installer_auto CorvaneInstall)
endif()

# The demo disc installed by the installer program, then the player started
# from the installed place.
if(TARGET demo_disc)
  kestrel_test(NAME test_demo_install SOURCES test_demo_install.cpp
    LIBS kestrel_installer_core kestrel_db_users kestrel_db_sessions kestrel_db_index GUI)
  add_dependencies(test_demo_install demo_disc demo_disc_newer CorvaneInstall)
endif()

# The fuzz target of the agreement's rich-text reader; seeds are in
# tests/fixtures/fuzz/fuzz_richtext/.
if(KESTREL_FUZZ)
  add_executable(fuzz_richtext fuzz_richtext.cpp ${PROJECT_SOURCE_DIR}/installer/RichText.cpp)
  target_include_directories(fuzz_richtext PRIVATE ${PROJECT_SOURCE_DIR}/installer)
  target_compile_options(fuzz_richtext PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(fuzz_richtext PRIVATE -fsanitize=fuzzer,address,undefined)
  set_target_properties(fuzz_richtext PROPERTIES AUTOMOC OFF)
endif()

# The X11 window finder, on a virtual display.
kestrel_test(NAME test_window_finder SOURCES test_window_finder.cpp LIBS kestrel_windows Qt6::Widgets GUI)
if(TARGET test_window_finder)
  add_test(NAME test_window_finder_x11
    COMMAND ${PROJECT_SOURCE_DIR}/tests/platform/media/run-xvfb.sh $<TARGET_FILE:test_window_finder>)
  set_tests_properties(test_window_finder_x11 PROPERTIES LABELS "xvfb" TIMEOUT 120)
endif()
