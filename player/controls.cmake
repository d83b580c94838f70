# The player's two course controls: the chapter bar and the testing control,
# with the simulation files the testing control plays. The file reader is
# kept free of Qt so it builds (and is tested) in the sanitizer build too.
find_package(PkgConfig REQUIRED)
if(NOT TARGET PkgConfig::KESTREL_LIBZIP)
  pkg_check_modules(KESTREL_LIBZIP REQUIRED IMPORTED_TARGET GLOBAL libzip)
endif()

add_library(kestrel_simulation STATIC Simulation.cpp)
target_include_directories(kestrel_simulation PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kestrel_simulation PUBLIC PkgConfig::KESTREL_LIBZIP)

if(KESTREL_GUI)
  add_library(kestrel_controls STATIC ChapterBarX_TLB.cpp bmtest_TLB.cpp)
  target_include_directories(kestrel_controls PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(kestrel_controls
    PUBLIC kestrel_simulation Qt6::Widgets
    PRIVATE kestrel_codec kestrel_paths)
endif()
