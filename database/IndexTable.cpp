/*
 * Defines the stored fields and index tags of index.dbf; both arrays end in an all-null entry.
 */
#include "IndexTable.h"

namespace kestrel::db {

const FieldInfo IndexFields[] = {
    {"ID", 'N', 4, 0, 0},
    {"PARENTID", 'N', 4, 0, 0},
    {"INDEX", 'N', 4, 0, 0},
    {"TYPE", 'N', 2, 0, 0},
    {"CLIPTYPE", 'N', 4, 0, 0},
    {"REEL", 'N', 2, 0, 0},
    {"TITLE", 'C', 40, 0, 0},
    {"TIMEIN", 'C', 11, 0, 0},
    {"TIMEOUT", 'C', 11, 0, 0},
    {"WORDSIN", 'C', 75, 0, 0},
    {"WORDSOUT", 'C', 75, 0, 0},
    {"FILENAME", 'C', 40, 0, 0},
    {nullptr, 0, 0, 0, 0},
};

// Every tag but ID_INDEX keeps only rows not marked deleted; ID_INDEX has an empty filter, so it
// also holds deleted rows.
const TagInfo IndexTags[] = {
    {"ID", "ID", ".NOT. DELETED()", 0, 0},
    {"ID_INDEX", "ID+INDEX", "", 0, 0},
    {"PARENTID", "PARENTID", ".NOT. DELETED()", 0, 0},
    {"PID_INDEX", "PARENTID + INDEX", ".NOT. DELETED()", 0, 0},
    {"TYPE_NDX", "TYPE + INDEX", ".NOT. DELETED()", 0, 0},
    {"CLIPTYPE", "CLIPTYPE", ".NOT. DELETED()", 0, 0},
    {nullptr, nullptr, nullptr, 0, 0},
};

}  // namespace kestrel::db
