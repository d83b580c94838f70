// Stored layout of the assignments table (Assign): which course and course
// test each user may take, with results and viewed-marks.
#pragma once

#include "c4dstand.h"

namespace kestrel::db {

extern const FieldInfo AssignmentFields[];
extern const TagInfo AssignmentTags[];

}  // namespace kestrel::db
