# The demo course disc: demodisc writes build/demo-disc/ from the table
# classes, simbuild and ffmpeg, with the programs of this build on it. It
# runs with every build; clips come from build/demo-disc-cache/ once made.
# A skin tool's target should be added to demo_disc's dependencies, so the
# disc carries the skins of the same build.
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
  if(TARGET CorvaneInstall)
    add_dependencies(demo_disc CorvaneInstall)
  endif()
endif()
