// Stored layout of a course's glossary: one row per term.
#pragma once

#include "c4dstand.h"

namespace kestrel::db {

extern const FieldInfo GlossaryFields[];
extern const TagInfo GlossaryTags[];

}  // namespace kestrel::db
