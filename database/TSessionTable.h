// Stored layout of the sessions table (TestSess): one row per training or
// test session.
#pragma once

#include "c4dstand.h"

namespace kestrel::db {

extern const FieldInfo SessionFields[];
extern const TagInfo SessionTags[];

}  // namespace kestrel::db
