/*
 * Defines the users table's stored fields and index tags; both arrays end in an all-null entry.
 */
#include "UserTable.h"

namespace kestrel::db {

// Names, password and contact details are memo fields, while USERNAME, SSN, COMPANY and LASTIP are
// fixed-width text.
const FieldInfo UserFields[] = {
    {"ID", 'N', 9, 0, 0},
    {"USERNAME", 'C', 20, 0, 0},
    {"FIRSTNAME", 'M', 10, 0, 0},
    {"LASTNAME", 'M', 10, 0, 0},
    {"PASSWORD", 'M', 10, 0, 0},
    {"SSN", 'C', 11, 0, 0},
    {"COMPANY", 'C', 60, 0, 0},
    {"DATE", 'D', 8, 0, 0},
    {"EMAIL", 'M', 10, 0, 0},
    {"PHONE", 'M', 10, 0, 0},
    {"FAX", 'M', 10, 0, 0},
    {"ADLINE1", 'M', 10, 0, 0},
    {"ADLINE2", 'M', 10, 0, 0},
    {"CITY", 'M', 10, 0, 0},
    {"STATE", 'M', 10, 0, 0},
    {"POSTALCD", 'M', 10, 0, 0},
    {"COUNTRY", 'M', 10, 0, 0},
    {"RIGHTS", 'M', 10, 0, 0},
    {"EMPID", 'N', 9, 0, 0},
    {"STATUS", 'N', 4, 0, 0},
    {"CURSESID", 'N', 9, 0, 0},
    {"LASTIP", 'C', 15, 0, 0},
    {nullptr, 0, 0, 0, 0},
};

// Every tag keeps only rows not marked deleted, so deleted users never appear under any tag.
const TagInfo UserTags[] = {
    {"ID", "ID", ".NOT. DELETED()", 0, 0},
    {"EMPID", "EMPID", ".NOT. DELETED()", 0, 0},
    {"USERNAME", "USERNAME", ".NOT. DELETED()", 0, 0},
    {"STATUS", "STATUS", ".NOT. DELETED()", 0, 0},
    {nullptr, nullptr, nullptr, 0, 0},
};

}  // namespace kestrel::db
