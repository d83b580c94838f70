# The demo skins: skinmaker draws them into build/skins/<Name>/ on every
# build where the tool changed (pictures, glyphs, scheme.ini, info.txt).
if(TARGET Qt6::Gui AND TARGET kestrel_artwork)
  find_package(GIF REQUIRED)
  add_executable(skinmaker skinmaker/skinmaker.cpp skinmaker/GifWriter.cpp)
  target_include_directories(skinmaker PRIVATE skinmaker)
  target_link_libraries(skinmaker PRIVATE kestrel_artwork Qt6::Gui GIF::GIF)
  set_target_properties(skinmaker PROPERTIES AUTOMOC OFF)
  set(KESTREL_SKINS_DIR ${PROJECT_BINARY_DIR}/skins CACHE INTERNAL "The demo skins")
  add_custom_command(
    OUTPUT ${KESTREL_SKINS_DIR}/.made
    COMMAND skinmaker ${KESTREL_SKINS_DIR}
    COMMAND ${CMAKE_COMMAND} -E touch ${KESTREL_SKINS_DIR}/.made
    DEPENDS skinmaker
    COMMENT "Drawing the demo skins into ${KESTREL_SKINS_DIR}")
  add_custom_target(demo_skins ALL DEPENDS ${KESTREL_SKINS_DIR}/.made)
endif()
