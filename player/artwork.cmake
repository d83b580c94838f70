# Drawing helpers for button faces and icons, shared by the player's windows
# and the demo skin tool.
if(TARGET Qt6::Gui AND KESTREL_GUI)
  add_library(kestrel_artwork STATIC Artwork.cpp)
  target_include_directories(kestrel_artwork PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(kestrel_artwork PUBLIC Qt6::Gui)
  set_target_properties(kestrel_artwork PROPERTIES AUTOMOC OFF)
  target_link_libraries(kestrel_player PUBLIC kestrel_artwork)
endif()
