# The demo course disc: demodisc writes build/demo-disc/ from the table
# classes, simbuild and ffmpeg, with the programs of this build on it. It
# runs with every build; clips come from build/demo-disc-cache/ once made.
# demo_disc_newer (built on demand) writes build/demo-disc-newer/.
if(KESTREL_GUI AND TARGET Lantern AND TARGET kestrel_simulation)
  add_executable(demodisc demodisc.cpp)
  target_link_libraries(demodisc PRIVATE
    kestrel_db_users kestrel_db_index kestrel_db_testing kestrel_settings kestrel_paths Qt6::Gui)
  # Two shared libraries with version resources, installed with a version
  # check: the newer disc carries one at a higher version and one at a
  # lower. They are Windows DLLs built by the mingw-w64 cross tools; the
  # discs go without them where those tools are missing.
  find_program(KESTREL_DEMO_CC x86_64-w64-mingw32-gcc)
  find_program(KESTREL_DEMO_WINDRES x86_64-w64-mingw32-windres)
  set(_demo_dlls_old "")
  set(_demo_dlls_new "")
  if(KESTREL_DEMO_CC AND KESTREL_DEMO_WINDRES)
    set(_dll_out ${CMAKE_BINARY_DIR}/demo-disc-dlls)
    # kestrel_demo_dll(disc name major minor description)
    function(kestrel_demo_dll disc name major minor description)
      set(_dir ${_dll_out}/${disc})
      set(_rc ${_dir}/${name}.rc)
      file(WRITE ${_rc}.in "#include <winver.h>\n1 VERSIONINFO\nFILEVERSION ${major},${minor},0,0\n"
        "PRODUCTVERSION ${major},${minor},0,0\nFILEOS VOS__WINDOWS32\nFILETYPE VFT_DLL\nBEGIN\n"
        "  BLOCK \"StringFileInfo\"\n  BEGIN\n    BLOCK \"040904E4\"\n    BEGIN\n"
        "      VALUE \"CompanyName\", \"Brightmoor\\0\"\n"
        "      VALUE \"FileDescription\", \"${description}\\0\"\n"
        "      VALUE \"FileVersion\", \"${major}.${minor}.0.0\\0\"\n"
        "      VALUE \"OriginalFilename\", \"${name}\\0\"\n    END\n  END\n"
        "  BLOCK \"VarFileInfo\"\n  BEGIN\n    VALUE \"Translation\", 0x0409, 1252\n  END\nEND\n")
      configure_file(${_rc}.in ${_rc} COPYONLY)
      add_custom_command(OUTPUT ${_dir}/${name}
        COMMAND ${KESTREL_DEMO_WINDRES} -c 1252 ${_rc} -O coff -o ${_dir}/${name}.res.o
        COMMAND ${KESTREL_DEMO_CC} -s -shared -o ${_dir}/${name} ${CMAKE_CURRENT_SOURCE_DIR}/demodll.c
                ${_dir}/${name}.res.o
        DEPENDS ${_rc} ${CMAKE_CURRENT_SOURCE_DIR}/demodll.c
        COMMENT "Building the demo disc's ${name} (${disc}, ${major}.${minor})"
        VERBATIM)
    endfunction()
    kestrel_demo_dll(1.0 kstfmt.dll 2 0 "Kestrel text formats")
    kestrel_demo_dll(1.0 kstsnd.dll 3 1 "Kestrel sound filters")
    kestrel_demo_dll(1.1 kstfmt.dll 2 1 "Kestrel text formats")
    kestrel_demo_dll(1.1 kstsnd.dll 3 0 "Kestrel sound filters")
    set(_demo_dlls_old ${_dll_out}/1.0/kstfmt.dll ${_dll_out}/1.0/kstsnd.dll)
    set(_demo_dlls_new ${_dll_out}/1.1/kstfmt.dll ${_dll_out}/1.1/kstsnd.dll)
  endif()
  set(_demo_args_old "")
  foreach(_dll ${_demo_dlls_old})
    list(APPEND _demo_args_old --shared-dll ${_dll})
  endforeach()
  set(_demo_args_new "")
  foreach(_dll ${_demo_dlls_new})
    list(APPEND _demo_args_new --shared-dll ${_dll})
  endforeach()
  add_custom_target(demo_disc ALL
    COMMAND demodisc --out ${CMAKE_BINARY_DIR}/demo-disc --bin $<TARGET_FILE_DIR:Lantern>
            --skins ${CMAKE_BINARY_DIR}/skins --cache ${CMAKE_BINARY_DIR}/demo-disc-cache
            --simbuild $<TARGET_FILE:simbuild> ${_demo_args_old}
    DEPENDS ${_demo_dlls_old}
    COMMENT "Making the demo course disc in build/demo-disc"
    VERBATIM)
  add_dependencies(demo_disc demodisc Lantern c4dstand simbuild)
  # The newer disc of an update: a later version with a second course.
  add_custom_target(demo_disc_newer
    COMMAND demodisc --out ${CMAKE_BINARY_DIR}/demo-disc-newer --bin $<TARGET_FILE_DIR:Lantern>
            --skins ${CMAKE_BINARY_DIR}/skins --cache ${CMAKE_BINARY_DIR}/demo-disc-cache
            --simbuild $<TARGET_FILE:simbuild> --version 1.1 --second-course ${_demo_args_new}
    DEPENDS ${_demo_dlls_new}
    COMMENT "Making the newer demo disc in build/demo-disc-newer"
    VERBATIM)
  add_dependencies(demo_disc_newer demo_disc)
  if(TARGET CorvaneInstall)
    add_dependencies(demo_disc CorvaneInstall)
  endif()
  # The disc carries the skins of the same build; their target is defined
  # by a later fragment.
  function(kestrel_demo_disc_after_skins)
    if(TARGET demo_skins)
      add_dependencies(demo_disc demo_skins)
    endif()
  endfunction()
  cmake_language(DEFER CALL kestrel_demo_disc_after_skins)
endif()
