# install_bench: the install run's file copy against cp -r (run by hand).
if(TARGET kestrel_installer_core)
  add_executable(install_bench install_bench.cpp)
  target_link_libraries(install_bench PRIVATE kestrel_installer_core)
endif()
