# ini_bench: reading large install.ini scripts (run by hand).
if(TARGET kestrel_installer_core)
  add_executable(ini_bench ini_bench.cpp)
  target_link_libraries(ini_bench PRIVATE kestrel_installer_core)
endif()
