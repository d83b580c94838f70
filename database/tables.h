// Stored layouts of the practice-test tables, built into both the player and
// the installer: the test catalogue (gtest.dbf), the parent tests
// (ptest.dbf), and each test's question table and answer-choice table.
#pragma once

#include "c4dstand.h"

namespace kestrel::db {

// gtest.dbf: one row per test.
extern const FieldInfo GlobalTestFields[];
extern const TagInfo GlobalTestTags[];

// ptest.dbf: one row per parent test. A file without TIME is the old layout.
extern const FieldInfo ParentTestFields[];
extern const TagInfo ParentTestTags[];

// A test's question table: one row per question.
extern const FieldInfo QuestionTableFields[];
extern const TagInfo QuestionTableTags[];

// A test's answer-choice table (the question table's name + "X"): one row per
// answer choice or simulation step.
extern const FieldInfo AnswerChoiceTableFields[];
extern const TagInfo AnswerChoiceTableTags[];

}  // namespace kestrel::db
