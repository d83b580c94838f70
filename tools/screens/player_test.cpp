// Shots of the practice test: the test-type screen, a question of each type,
// the item review and a passing and a failing score report. The test has 8
// questions, whose passing score (6 right: 750) is not 80 % of the scale.
#include <QAbstractButton>
#include <QCheckBox>
#include <QImage>
#include <QBuffer>
#include <QPainter>
#include <QRadioButton>

#include <filesystem>

#include "Paths.h"
#include "Screens.h"
#include "uTAssignment.h"
#include "uTCourses.h"
#include "uTTesting.h"
#include "controls/VclControls.h"
#include "controls/bmtest_TLB.h"
#include "screens/uLantern.h"
#include "screens/uTAnswer.h"
#include "simulation/Simulation.h"

using namespace kestrel;
using namespace kestrel::player;

namespace {

// A simulation frame: a small window with a File menu to click.
std::string FramePicture() {
  QImage image(600, 300, QImage::Format_RGB32);
  image.fill(QColor(236, 233, 216));
  QPainter p(&image);
  p.fillRect(0, 0, 600, 24, QColor(10, 36, 106));
  p.setPen(Qt::white);
  p.drawText(8, 17, "Quarterly Sales - Spreadsheet");
  p.fillRect(0, 24, 600, 22, QColor(212, 208, 200));
  p.setPen(Qt::black);
  p.drawText(10, 40, "File   Edit   View   Insert   Format");
  p.setPen(QColor(160, 160, 160));
  for (int x = 40; x < 600; x += 80) p.drawLine(x, 46, x, 300);
  for (int y = 46; y < 300; y += 20) p.drawLine(0, y, 600, y);
  p.end();
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return std::string(png.constData(), static_cast<size_t>(png.size()));
}

// The practice test of a demo course, once per run of the tool.
void PrepareTest() {
  static bool done = false;
  if (done) return;
  done = true;
  TForm1 &f = *Form1;
  f.UserId = 1;
  f.CourseId = "C100";
  f.TestId = "T100";
  f.Courses->AddCourse("C100", "Spreadsheets", "T100", "", "demo\\", "", 1, 0, 0);
  f.Assignment->AddAssignment(1, 258, 0, "C100");
  f.Assignment->AddAssignment(1, 257, 0, "T100");
  const std::filesystem::path folder = NativePath(f.DatabaseDir + "demo\\");
  std::filesystem::create_directories(folder);
  f.Testing->AddTest("T100", "", "demo\\", "quest", "Spreadsheet Basics");
  f.Testing->OpenTest("T100");
  db::TTesting &t = *f.Testing;
  auto add = [&](int32_t type, const char *title, const char *text, std::vector<const char *> choices,
                 const char *key, const char *graphic = "") {
    const int32_t id = t.AddTestQuestion(t.OpenInfo.NumTestQ + 1, type, title, text,
                                         static_cast<int32_t>(choices.size()), key, "Look at the status bar.",
                                         "Chapter 2: Formulas", graphic);
    for (size_t i = 0; i < choices.size(); ++i) t.SetTestQuestionXtra(id, static_cast<int32_t>(i + 1), choices[i]);
  };
  add(db::qtTrueFalse, "Cell references", "A cell reference such as B7 names the cell in column B, row 7.", {},
      "TRUE");
  add(db::qtSingleChoice, "Adding a column",
      "Which function adds up the numbers in the cells B2 to B9 and shows the total in the cell that holds the formula?",
      {"AVERAGE(B2:B9)", "SUM(B2:B9)", "COUNT(B2:B9)", "MAX(B2:B9)"}, "2");
  add(db::qtMultipleChoice, "Chart types", "Which of these chart types show how parts make up a whole? Choose all that apply.",
      {"Pie chart", "Line chart", "Stacked column chart", "Scatter chart"}, "5");
  add(db::qtSimulation, "Opening a workbook", "Open the File menu.", {"Click File on the menu bar."}, "", "open.sim");
  for (int i = 0; i < 4; ++i) add(db::qtTrueFalse, "Formulas", "Every formula starts with an equals sign.", {}, "TRUE");
  t.CloseTest();
  t.OpenTest("T100");
  f.setWindowTitle(QString::fromStdString(t.OpenInfo.Title));

  Simulation sim;
  sim.Title = "Open the File menu";
  SimulationFrame frame;
  frame.Picture = "frame1.png";
  frame.PictureData = FramePicture();
  frame.Region = {6, 26, 30, 18};
  sim.Frames.push_back(frame);
  WriteSimulation(sim, (folder / "open.sim").string());
}

void StartTest(bool closedBook) {
  PrepareTest();
  Form1->SetScreen(scTestType);
  (closedBook ? Form1->btnClosedBook : Form1->btnOpenbook)->click();
}

void Check(int row) {
  TAnswer &r = *Form1->AnswerRows[static_cast<size_t>(row)];
  if (r.MultiSelect) r.Check->click();
  else r.Radio->click();
}

// Answers every question, the first `right` of them right.
void Answer(int right) {
  for (size_t i = 0, n = Form1->QuestionList.size(); i < n; ++i) {
    const QuestionAnswer &q = *Form1->QuestionList[static_cast<size_t>(Form1->QuestionIndex)];
    const bool good = static_cast<int>(i) < right;
    switch (q.QuestionType) {
      case db::qtTrueFalse: Check(good ? 0 : 1); break;
      case db::qtSingleChoice: Check(good ? 1 : 0); break;
      case db::qtMultipleChoice:
        Check(0);
        Check(good ? 2 : 1);
        break;
      default: break;
    }
    if (q.QuestionType == db::qtSimulation) Form1->TestSimulationAnswered(good);
    else Form1->btnRightClick();
  }
}

}  // namespace

KESTREL_SHOT(test_type_screen) {
  PrepareTest();
  Form1->SetScreen(scTestType);
  shot.Grab(Form1);
  Form1->TestTypeSelectionMouseMoved(Form1->btnClosedBook);
  shot.Grab(Form1, "closed-book");
}

KESTREL_SHOT(test_questions) {
  StartTest(false);
  const char *names[] = {"true-false", "single-choice", "multiple-choice", "simulation"};
  for (int i = 0; i < 4; ++i) {
    if (i == 1) Check(1);
    if (i == 2) {
      Check(0);
      Check(2);
      Form1->btnMarkClick();
    }
    shot.Grab(Form1, names[i]);
    if (i < 3) {
      Form1->QuestionIndex += 1;
      Form1->Testing->GoToTestQuestion(Form1->QuestionList[size_t(Form1->QuestionIndex)]->Num);
    }
  }
  // The running report over the open-book test, and the hint and
  // references windows beside it.
  Form1->btnTReportClick();
  shot.GrabScreen("report-popup");
  Form1->btnTReportClick();
  Form1->btnHintClick();
  Form1->btnReferenceClick();
  shot.GrabScreen("hint-and-references");
  Form1->btnHintClick();
  Form1->btnReferenceClick();
  Form1->TestInProgress = false;
  Form1->SetScreen(scMoviePage);
}

KESTREL_SHOT(test_closed_book) {
  // The countdown in the header beside the mark button and the chrome.
  StartTest(true);
  Check(0);
  shot.Settle(400);  // the countdown's first ticks
  shot.Grab(Form1, "question");
  // A test kept for later is offered again on the resume prompt.
  Form1->KeepTest = true;
  Form1->SetScreen(scResumePrompt);
  shot.Grab(Form1, "resume-prompt");
  Form1->KeepTest = false;
  Form1->TestInProgress = false;
  Form1->SetScreen(scMoviePage);
}

KESTREL_SHOT(test_review_and_reports) {
  // Just passing: the score's bar ends where the passing score's does.
  StartTest(true);
  Answer(6);
  Form1->QuestionList[2]->Marked = 255;
  Form1->SetScreen(scItemReview);
  shot.Grab(Form1, "review");
  Form1->SetScreen(scScoreReport);
  shot.Grab(Form1, "passed");
  Form1->SetScreen(scMoviePage);

  StartTest(true);
  Answer(5);
  Form1->SetScreen(scScoreReport);
  shot.Grab(Form1, "failed");
  Form1->SetScreen(scMoviePage);
}
