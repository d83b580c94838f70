// Stored layout of the users table (Users): one row per person who can log in.
#pragma once

#include "c4dstand.h"

namespace kestrel::db {

extern const FieldInfo UserFields[];
extern const TagInfo UserTags[];

}  // namespace kestrel::db
