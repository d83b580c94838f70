# The Windows-1252 codec between the 8-bit strings and Qt's widgets.
if(TARGET Qt6::Core)
  add_library(kestrel_codec STATIC Codec.cpp)
  target_include_directories(kestrel_codec PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(kestrel_codec PUBLIC Qt6::Core)
  set_target_properties(kestrel_codec PROPERTIES AUTOMOC OFF)
endif()
