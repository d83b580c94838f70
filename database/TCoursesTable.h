// Stored layout of the installed-courses table (Courses), built into both the
// player and the installer.
#pragma once

#include "c4dstand.h"

namespace kestrel::db {

extern const FieldInfo CoursesFields[];
extern const TagInfo CoursesTags[];

}  // namespace kestrel::db
