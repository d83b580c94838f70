// Shots of the three report previews, each on a small made-up test.
#include <QDir>

#include <memory>
#include <vector>

#include "Paths.h"
#include "Screens.h"
#include "uTTesting.h"
#include "uTUser.h"
#include "reports/Report.h"
#include "reports/ReportPreview.h"
#include "reports/uNewCertificate.h"
#include "reports/uStudentLog.h"
#include "reports/uStudyMaterial.h"
#include "screens/uLantern.h"

using namespace kestrel::player;

namespace {

// A test "RPT" with a few questions of every kind, open, and its question
// list with the first question answered right.
void MakeReportTest() {
  // Returns early when a test whose product id begins with "RPT" is already open (rfind at
  // position 0 is a prefix test), so every shot after the first reuses that test and the question
  // list built for it instead of adding the test again.
  auto &t = *Form1->Testing;
  if (t.IsOpen && t.OpenInfo.ProdId.rfind("RPT", 0) == 0) return;
  // Creates the "rpt" folder under the database directory, the same folder AddTest is given below;
  // mkpath also succeeds when the folder already exists.
  QDir().mkpath(QString::fromStdString(kestrel::NativePath(Form1->DatabaseDir + "rpt")));
  t.AddTest("RPT", "P1", "rpt\\", "rptq", "Spreadsheet Essentials Post-Test");
  t.OpenTest("RPT");
  // One question per entry: its type, text, key and reference, and its choices; the choice count
  // passed to AddTestQuestion is choices.size(), so the entry with no choices adds a question with
  // 0 choices.
  struct Q {
    int32_t type;
    const char *question, *key, *ref;
    std::vector<const char *> choices;
  } questions[] = {
      {1, "Which key starts a formula?", "2", "Chapter 2: Formulas", {"The Tab key", "The equals sign", "Shift"}},
      {5, "Which of these are chart types?", "6", "Chapter 5: Charts\r\nChapter 6: Chart styles",
       {"Pivot table", "Bar chart", "Pie chart", "Named range"}},
      {0, "A workbook can hold only one worksheet.", "FALSE", "Chapter 1: Workbooks", {}},
      {3, "Make the header row bold.", "", "Chapter 3: Formatting", {"Select row 1", "Press Ctrl+B"}},
  };
  // Cleared first so the list holds only this test's questions, one record per entry of questions,
  // in the same order.
  Form1->QuestionList.clear();
  int32_t num = 0;
  for (const Q &q : questions) {
    ++num;
    // num runs 1 to 4 and is the question's number; the id that comes back is what the choice
    // texts and the list record are tied to.
    const int32_t id = t.AddTestQuestion(num, q.type, "", q.question, static_cast<int32_t>(q.choices.size()), q.key,
                                         "", q.ref, "");
    // Choices are stored from 1, not 0: "The equals sign", at i == 1, is stored as choice 2, which
    // is the key of the first question.
    for (size_t i = 0; i < q.choices.size(); ++i) t.SetTestQuestionXtra(id, static_cast<int32_t>(i + 1), q.choices[i]);
    t.ChangeGlobalCrap(num, t.OpenInfo.NextId);
    // Each record owns nothing beyond its number, id and type; QuestionList holds it by
    // unique_ptr, so the clear above frees the records of any earlier list.
    auto rec = std::make_unique<QuestionAnswer>();
    rec->Num = num;
    rec->QuestionId = id;
    rec->QuestionType = q.type;
    Form1->QuestionList.push_back(std::move(rec));
  }
  t.OpenTest("RPT");
}

// Leaves Form1->UserId naming a user that exists: kept if its row is there, otherwise the id of
// "avery", who is added only when no user by that name exists.
void Learner(kestrel::screens::Shot &shot) {
  // Earlier shots may leave an id without a user row behind.
  if (!Form1->User->UserExistsByID(Form1->UserId)) {
    Form1->UserId = Form1->User->UserExists("avery") ? Form1->User->UserbyName("avery")
                                                     : shot.AddUser("avery", "secret", "Avery", "Lindqvist");
  }
}

// The preview is local, so it is gone once the grab returns; it is sized and refreshed before the
// zoom is set and the dialog grabbed.
void GrabPreview(kestrel::screens::Shot &shot, TQuickRep *report, int zoom) {
  TQRPreview preview(report, Form1);
  preview.resize(980, 760);
  preview.Refresh();
  preview.SetZoom(zoom);
  shot.GrabDialog(&preview);
}

}  // namespace

KESTREL_SHOT(reports_study_guide) {
  // The learner must exist and the test be open with its question list before the report is bound
  // to them.
  Learner(shot);
  MakeReportTest();
  // The report gets the question list by address, so it sees the records MakeReportTest left in
  // Form1->QuestionList.
  StudyMaterial->Bind(Form1->Testing.get(), Form1->User.get(), Form1->UserId, &Form1->QuestionList);
  GrabPreview(shot, StudyMaterial->QuickRep1, 100);
}

KESTREL_SHOT(reports_certificate) {
  Learner(shot);
  MakeReportTest();
  Certificate->Bind(Form1->Testing.get(), Form1->User.get(), Form1->UserId);
  // The skin folder is the graphics directory followed by the skin directory, set after Bind and
  // before the preview is built.
  Certificate->SetSkinFolder(Form1->GraphicDir + Form1->SkinDir);
  GrabPreview(shot, Certificate->QuickRep1, 85);
}

KESTREL_SHOT(reports_student_log) {
  // Covers one learner with two courses, a row whose scores are "-1%", and a row with false and
  // empty course and scores.
  std::vector<StudentLogRow> rows = {
      {"avery", "Avery Lindqvist", true, "Spreadsheet Essentials Post-Test", "85%", "92%"},
      {"avery", "Avery Lindqvist", true, "Word Processing Post-Test", "-1%", "-1%"},
      {"bkumar", "Bina Kumar", true, "Spreadsheet Essentials Post-Test", "70%", "70%"},
      {"cmoreau", "Claire Moreau", false, "", "", ""},
      {"dokafor", "Daniel Okafor", true, "Presentations Post-Test", "100%", "100%"},
  };
  StudentLog->SetRows(rows);
  GrabPreview(shot, StudentLog->QuickRep1, 100);
}

// Learners whose user names share their first ten characters, with long
// names and course titles: every value prints whole, its row as tall as
// its longest value.
KESTREL_SHOT(reports_student_log_long_values) {
  std::vector<StudentLogRow> rows = {
      {"jonathan.smithson.01", "Jonathan Alexander Smithson-Whitfield", true,
       "Advanced Spreadsheet Modelling and Data Analysis Post-Test", "85%", "92%"},
      {"jonathan.smithson.02", "Jonathan Smithson", true, "Word Processing Post-Test", "70%", "70%"},
      {"cmoreau", "Claire Moreau", false, "", "", ""},
      {"training.coordinator", "Maximiliana Theodora Wolfeschlegelsteinhausen", true,
       "Presentations: Designing Slides, Charts and Handouts Post-Test", "100%", "100%"},
  };
  StudentLog->SetRows(rows);
  GrabPreview(shot, StudentLog->QuickRep1, 100);
}
