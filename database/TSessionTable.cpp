/*
 * Defines the sessions table's stored fields and its two tags, each array ending in an all-null
 * entry.
 */
#include "TSessionTable.h"

namespace kestrel::db {

// TIMESTART and TIMEEND are 8-byte 'F' fields; ANSWERS and HISTORY are memo fields.
const FieldInfo SessionFields[] = {
    {"ID", 'N', 9, 0, 0},
    {"ASSIGNID", 'N', 9, 0, 0},
    {"TYPEFLAG", 'N', 4, 0, 0},
    {"DATE", 'D', 8, 0, 0},
    {"TIMESTART", 'F', 8, 0, 0},
    {"TIMEEND", 'F', 8, 0, 0},
    {"QTAKEN", 'N', 4, 0, 0},
    {"QRIGHT", 'N', 4, 0, 0},
    {"ANSWERS", 'M', 10, 0, 0},
    {"HISTORY", 'M', 10, 0, 0},
    {nullptr, 0, 0, 0, 0},
};

const TagInfo SessionTags[] = {
    {"ID", "ID", ".NOT. DELETED()", 0, 0},
    {"ASSIGNID", "ASSIGNID", ".NOT. DELETED()", 0, 0},
    {nullptr, nullptr, nullptr, 0, 0},
};

}  // namespace kestrel::db
