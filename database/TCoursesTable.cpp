/*
 * Defines the stored fields and index tags of the courses table; each array ends in an all-null
 * entry.
 */
#include "TCoursesTable.h"

namespace kestrel::db {

// ID, PARENTID and TESTID are ten-character text keys, while titles, descriptions, paths and
// interface names sit in memo fields.
const FieldInfo CoursesFields[] = {
    {"ID", 'C', 10, 0, 0},
    {"PARENTID", 'C', 10, 0, 0},
    {"TESTID", 'C', 10, 0, 0},
    {"TITLE", 'M', 10, 0, 0},
    {"DESCRIPT", 'M', 10, 0, 0},
    {"NUMCERT", 'N', 4, 0, 0},
    {"NUMPAGES", 'N', 4, 0, 0},
    {"PATH", 'M', 10, 0, 0},
    {"GENFILE", 'C', 40, 0, 0},
    {"MOVIETYPE", 'N', 4, 0, 0},
    {"LOGONREQ", 'N', 1, 0, 0},
    {"INTNAME", 'M', 10, 0, 0},
    {"INTCLSNAME", 'M', 10, 0, 0},
    {"INTDEFPATH", 'M', 10, 0, 0},
    {nullptr, 0, 0, 0, 0},
};

const TagInfo CoursesTags[] = {
    {"ID", "ID", ".NOT. DELETED()", 0, 0},
    {"PARENTID", "PARENTID", ".NOT. DELETED()", 0, 0},
    {"TESTID", "TESTID", ".NOT. DELETED()", 0, 0},
    {nullptr, nullptr, nullptr, 0, 0},
};

}  // namespace kestrel::db
