# Tests of the installer. The version reader reads real PE files that the
# mingw-w64 cross tools build from the sources in fixtures/.
set(_pe_src ${CMAKE_CURRENT_SOURCE_DIR}/fixtures)
set(_pe_out ${CMAKE_CURRENT_BINARY_DIR}/pe)
find_program(KESTREL_WINDRES32 i686-w64-mingw32-windres)
find_program(KESTREL_WINDRES64 x86_64-w64-mingw32-windres)
find_program(KESTREL_MINGW32 i686-w64-mingw32-gcc)
find_program(KESTREL_MINGW64 x86_64-w64-mingw32-gcc)

set(_pe_missing "")
foreach(_tool KESTREL_WINDRES32 KESTREL_WINDRES64 KESTREL_MINGW32 KESTREL_MINGW64)
  if(NOT ${_tool})
    string(APPEND _pe_missing " ${_tool}")
  endif()
endforeach()

set(_pe_files "")
if(_pe_missing STREQUAL "")
  # kestrel_pe_fixture(output bits kind rc-or-empty)
  function(kestrel_pe_fixture out bits kind rc)
    if(bits EQUAL 32)
      set(_cc ${KESTREL_MINGW32})
      set(_rc ${KESTREL_WINDRES32})
    else()
      set(_cc ${KESTREL_MINGW64})
      set(_rc ${KESTREL_WINDRES64})
    endif()
    if(kind STREQUAL "dll")
      set(_src ${_pe_src}/lib.c)
      set(_shared -shared)
    else()
      set(_src ${_pe_src}/app.c)
      set(_shared "")
    endif()
    set(_cmds "")
    set(_objs "")
    set(_deps ${_src})
    if(rc)
      set(_obj ${_pe_out}/${out}.res.o)
      list(APPEND _cmds COMMAND ${_rc} -c 1252 ${_pe_src}/${rc} -O coff -o ${_obj})
      list(APPEND _objs ${_obj})
      list(APPEND _deps ${_pe_src}/${rc})
    endif()
    add_custom_command(OUTPUT ${_pe_out}/${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_pe_out}
      ${_cmds}
      COMMAND ${_cc} -s ${_shared} -o ${_pe_out}/${out} ${_src} ${_objs}
      DEPENDS ${_deps}
      COMMENT "Building the PE fixture ${out}"
      VERBATIM)
    set(_pe_files ${_pe_files} ${_pe_out}/${out} PARENT_SCOPE)
  endfunction()
  kestrel_pe_fixture(app32.exe 32 exe one_translation.rc)
  kestrel_pe_fixture(app64.exe 64 exe two_translations.rc)
  kestrel_pe_fixture(lib32.dll 32 dll two_translations.rc)
  kestrel_pe_fixture(lib64.dll 64 dll one_translation.rc)
  kestrel_pe_fixture(plain32.dll 32 dll "")
  kestrel_pe_fixture(plain64.exe 64 exe "")
  kestrel_pe_fixture(otherid64.dll 64 dll other_id.rc)
  add_custom_target(installer_pe_fixtures DEPENDS ${_pe_files})
else()
  message(WARNING "mingw-w64 cross tools not found (${_pe_missing}): the version reader tests will fail")
endif()

# Gives a test the fixture folder (or, without the cross tools, the message
# it fails with).
function(kestrel_use_pe_fixtures target)
  if(NOT TARGET ${target})
    return()
  endif()
  if(_pe_missing STREQUAL "")
    add_dependencies(${target} installer_pe_fixtures)
    target_compile_definitions(${target} PRIVATE KESTREL_PE_FIXTURES="${_pe_out}")
  else()
    target_compile_definitions(${target} PRIVATE
      KESTREL_PE_FIXTURES_MISSING="install gcc-mingw-w64 and binutils-mingw-w64:${_pe_missing} not found")
  endif()
endfunction()

kestrel_test(NAME test_pe_version SOURCES test_pe_version.cpp LIBS kestrel_installer_core)
kestrel_use_pe_fixtures(test_pe_version)

# The fuzz target of the version reader (clang's libFuzzer); seeds are in
# tests/fixtures/fuzz/fuzz_versinfo/.
if(KESTREL_FUZZ)
  add_executable(fuzz_versinfo fuzz_versinfo.cpp ${PROJECT_SOURCE_DIR}/installer/PeVersionResource.cpp)
  target_include_directories(fuzz_versinfo PRIVATE ${PROJECT_SOURCE_DIR}/installer)
  target_compile_options(fuzz_versinfo PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(fuzz_versinfo PRIVATE -fsanitize=fuzzer,address,undefined)
  set_target_properties(fuzz_versinfo PROPERTIES AUTOMOC OFF)
endif()

kestrel_test(NAME test_install_script SOURCES test_install_script.cpp LIBS kestrel_installer_core)

kestrel_test(NAME test_versinfo SOURCES test_versinfo.cpp LIBS kestrel_installer_gui GUI)
kestrel_use_pe_fixtures(test_versinfo)

kestrel_test(NAME test_browse_folder SOURCES test_browse_folder.cpp LIBS kestrel_installer_gui Qt6::Test GUI)

kestrel_test(NAME test_unit1 SOURCES test_unit1.cpp LIBS kestrel_installer_gui GUI)
kestrel_use_pe_fixtures(test_unit1)
