#include "TAssignmentTable.h"

namespace kestrel::db {

// LASTACTIVE holds a session id, so it is as wide as the sessions table's
// ID. Tables created with the older four-digit LASTACTIVE still open and
// read; TAssignment guards what it writes into them.
const FieldInfo AssignmentFields[] = {
    {"ID", 'N', 9, 0, 0},
    {"USERID", 'N', 9, 0, 0},
    {"PRODID", 'C', 10, 0, 0},
    {"PRODTYPE", 'N', 4, 0, 0},
    {"LASTACTIVE", 'N', 9, 0, 0},
    {"LASTPOST", 'N', 4, 0, 0},
    {"BESTPOST", 'N', 4, 0, 0},
    {"RIGHTS", 'M', 10, 0, 0},
    {"EXCEPTIONS", 'M', 10, 0, 0},
    {"DATE", 'D', 8, 0, 0},
    {nullptr, 0, 0, 0, 0},
};

const TagInfo AssignmentTags[] = {
    {"ID", "ID", ".NOT. DELETED()", 0, 0},
    {"USERID", "USERID", ".NOT. DELETED()", 0, 0},
    {"PRODID", "PRODID", ".NOT. DELETED()", 0, 0},
    {nullptr, nullptr, nullptr, 0, 0},
};

}  // namespace kestrel::db
