/*
 * Defines the glossary layout: a 50-character TERM and a memo DEFINITION, keyed by TERM_TAG, with
 * deleted rows left out.
 */
#include "uGlossaryTable.h"

namespace kestrel::db {

const FieldInfo GlossaryFields[] = {
    {"TERM", 'C', 50, 0, 0},
    {"DEFINITION", 'M', 10, 0, 0},
    {nullptr, 0, 0, 0, 0},
};

const TagInfo GlossaryTags[] = {
    {"TERM_TAG", "TERM", ".NOT. DELETED()", 0, 0},
    {nullptr, nullptr, nullptr, 0, 0},
};

}  // namespace kestrel::db
