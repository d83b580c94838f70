/*
 * Defines the stored layouts that tables.h declares: for each table, a field array and a tag
 * array, each ended by an all-null entry. Every tag keys on the one field it is named after and
 * carries the same filter, so rows marked deleted stay out of it.
 */
#include "tables.h"

namespace kestrel::db {

namespace {
// The filter expression shared by every tag below: a row marked deleted drops out of each tag.
constexpr const char *NotDeleted = ".NOT. DELETED()";
}

// Each field entry gives name, type letter, width and decimals; the M fields are memos, whose text
// lives in the memo file.
const FieldInfo GlobalTestFields[] = {
    {"PRODID", 'C', 10, 0, 0},
    {"PATH", 'M', 10, 0, 0},
    {"TABLENAME", 'C', 10, 0, 0},
    {"TITLE", 'M', 10, 0, 0},
    {"NUMTESTQ", 'N', 4, 0, 0},
    {"NEXTID", 'N', 4, 0, 0},
    {"GRAPHIC", 'M', 10, 0, 0},
    {"GRAPHICDT", 'M', 10, 0, 0},
    {"DESCRIP", 'M', 10, 0, 0},
    {"PARENT", 'C', 10, 0, 0},
    {nullptr, 0, 0, 0, 0},
};

const TagInfo GlobalTestTags[] = {
    {"PRODID", "PRODID", NotDeleted, 0, 0},
    {"PARENT", "PARENT", NotDeleted, 0, 0},
    {nullptr, nullptr, nullptr, 0, 0},
};

const FieldInfo ParentTestFields[] = {
    {"ID", 'C', 10, 0, 0},
    {"TITLE", 'M', 10, 0, 0},
    {"DESCRIP", 'M', 10, 0, 0},
    {"NUM", 'N', 4, 0, 0},
    {"TIME", 'C', 5, 0, 0},
    {"NUMQ", 'N', 4, 0, 0},
    {nullptr, 0, 0, 0, 0},
};

const TagInfo ParentTestTags[] = {
    {"ID", "ID", NotDeleted, 0, 0},
    {nullptr, nullptr, nullptr, 0, 0},
};

const FieldInfo QuestionTableFields[] = {
    {"NUM", 'N', 4, 0, 0},
    {"ID", 'N', 4, 0, 0},
    {"TYPE", 'N', 2, 0, 0},
    {"TITLE", 'M', 10, 0, 0},
    {"QUESTION", 'M', 10, 0, 0},
    {"NUMANSWER", 'N', 2, 0, 0},
    {"ANSWER", 'C', 5, 0, 0},
    {"Hint", 'M', 10, 0, 0},
    {"REF", 'M', 10, 0, 0},
    {"GRAPHIC", 'M', 10, 0, 0},
    {"GRAPHICDT", 'M', 10, 0, 0},
    {nullptr, 0, 0, 0, 0},
};

const TagInfo QuestionTableTags[] = {
    {"NUM", "NUM", NotDeleted, 0, 0},
    {"ID", "ID", NotDeleted, 0, 0},
    {nullptr, nullptr, nullptr, 0, 0},
};

const FieldInfo AnswerChoiceTableFields[] = {
    {"ID", 'N', 4, 0, 0},
    {"INDEX", 'N', 4, 0, 0},
    {"ANSWER", 'M', 10, 0, 0},
    {nullptr, 0, 0, 0, 0},
};

const TagInfo AnswerChoiceTableTags[] = {
    {"ID", "ID", NotDeleted, 0, 0},
    {nullptr, nullptr, nullptr, 0, 0},
};

}  // namespace kestrel::db
