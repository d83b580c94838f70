# The demo course disc: demodisc writes build/demo-disc/ from the table
# classes, simbuild and ffmpeg, with the programs of this build on it. It
# runs with every build; clips come from build/demo-disc-cache/ once made.
# demo_disc_newer (built on demand) writes build/demo-disc-newer/.
if(KESTREL_GUI AND TARGET Lantern AND TARGET kestrel_simulation)
  add_executable(demodisc demodisc.cpp)
  target_link_libraries(demodisc PRIVATE
    kestrel_db_users kestrel_db_index kestrel_db_testing kestrel_settings kestrel_paths Qt6::Gui)
  add_custom_target(demo_disc ALL
    COMMAND demodisc --out ${CMAKE_BINARY_DIR}/demo-disc --bin $<TARGET_FILE_DIR:Lantern>
            --skins ${CMAKE_BINARY_DIR}/skins --cache ${CMAKE_BINARY_DIR}/demo-disc-cache
            --simbuild $<TARGET_FILE:simbuild>
    COMMENT "Making the demo course disc in build/demo-disc"
    VERBATIM)
  add_dependencies(demo_disc demodisc Lantern c4dstand simbuild)
  # The newer disc of an update: a later version with a second course.
  add_custom_target(demo_disc_newer
    COMMAND demodisc --out ${CMAKE_BINARY_DIR}/demo-disc-newer --bin $<TARGET_FILE_DIR:Lantern>
            --skins ${CMAKE_BINARY_DIR}/skins --cache ${CMAKE_BINARY_DIR}/demo-disc-cache
            --simbuild $<TARGET_FILE:simbuild> --version 1.1 --second-course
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
