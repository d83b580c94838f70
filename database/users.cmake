# The users and installed-courses tables. Passwords are hashed with libsodium.
find_package(PkgConfig REQUIRED)
if(NOT TARGET PkgConfig::KESTREL_SODIUM)
  pkg_check_modules(KESTREL_SODIUM REQUIRED IMPORTED_TARGET GLOBAL libsodium)
endif()
add_library(kestrel_db_users STATIC uTUser.cpp UserTable.cpp uTCourses.cpp TCoursesTable.cpp)
target_link_libraries(kestrel_db_users PUBLIC kestrel_dbbase PRIVATE PkgConfig::KESTREL_SODIUM)
