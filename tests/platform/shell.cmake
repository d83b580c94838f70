# The shell layer: its checks over the fake backend, and the desktop's backend
# starting a real program and moving to a real trash folder.
if(TARGET kestrel_shell)
  kestrel_test(NAME platform_shell_test SOURCES test_shell.cpp LIBS kestrel_shell kestrel_paths LABELS platform)
endif()
