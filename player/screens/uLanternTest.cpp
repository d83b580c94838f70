// Test taking: the test-type screen (8) and the test screen (7): drawing a
// question with its answer rows, reading the answers from them, simulation
// questions in the testing control, marking, moving, the closed-book
// countdown, hints, references, steps, exhibits and the open-book running
// report. The test run itself (the question list, resuming, scoring and
// storing) is uTestRun's.
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Codec.h"
#include "MessageService.h"
#include "Messages.h"
#include "uTTesting.h"
#include "uTUser.h"
#include "controls/VclControls.h"
#include "controls/bmtest_TLB.h"
#include "dialogs/uExibitForm.h"
#include "dialogs/uHelpForm.h"
#include "dialogs/uInfoForm.h"
#include "dialogs/uMessagePopup.h"
#include "dialogs/uTestQuestion.h"
#include "dialogs/uhintform.h"
#include "logic/uPercentage.h"
#include "panels/uChallenges.h"
#include "panels/uReportPopup.h"
#include "panels/uSteps.h"
#include "panels/udirectory.h"
#include "screens/ScreenControls.h"
#include "screens/uLantern.h"
#include "screens/uTAnswer.h"
#include "skins/uLoadSkins.h"

namespace kestrel::player {

namespace {

using namespace kestrel::db;

// The testing control when no simulation is shown.
const QRect kParked(1, 1, 1, 1);

const char kOpenBookText[] =
    "The Pre-Test contains questions based on the instruction that students will receive in the Training "
    "Session.  Students can answer a variety of question types including: simulation based, multiple choice, "
    "and true/false.  Help is available by clicking the \"Hint\" or  \"References\" buttons, and on certain "
    "questions, the \"Steps\" button will provide additional information.";
const char kClosedBookText[] =
    "The Post-Test contains questions based on the instruction provided in the Training Session.  Students "
    "can answer a variety of question types including: simulation based, multiple choice, and true/false.  "
    "However, no help is available during the Post-Test.  Post-Tests are timed, and students will receive a "
    "detailed performance report upon completion.";

// Days since 12/30/1899 with the time of day as the fraction.
double SystemNow() {
  const QDateTime now = QDateTime::currentDateTime();
  static const QDate epoch(1899, 12, 30);
  const double days = static_cast<double>(epoch.daysTo(now.date()));
  return days + now.time().msecsSinceStartOfDay() / 86400000.0;
}

// A word-wrapped label that takes the height its text needs at Width.
void SetWrappedText(QLabel *label, const std::string &text, int width) {
  label->setText(FromAnsi(text));
  const int h = std::max(label->heightForWidth(width), label->fontMetrics().height());
  label->resize(width, h);
}

// The limit "h:m" as a fraction of a day.
double LimitDays(const std::string &limit) {
  int h = 0, m = 0;
  if (std::sscanf(limit.c_str(), "%d:%d", &h, &m) != 2) return 0;
  return (h * 60.0 + m) / 1440.0;
}

// A span of days as "hh:nn:ss", to the whole second below.
std::string FormatSpan(double days) {
  const int64_t ms = std::llround(days * 86400000.0);
  const int64_t secs = std::max<int64_t>(0, ms / 1000);
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>((secs / 3600) % 24),
                static_cast<long long>((secs / 60) % 60), static_cast<long long>(secs % 60));
  return text;
}

// Runs a step whenever the mouse enters or moves over the watched control.
class HoverFilter : public QObject {
 public:
  HoverFilter(QObject *parent, std::function<void()> step) : QObject(parent), step_(std::move(step)) {}
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() == QEvent::MouseMove || event->type() == QEvent::Enter) step_();
    return false;
  }

 private:
  std::function<void()> step_;
};

}  // namespace

// ---- Controls -----------------------------------------------------------------

void TForm1::CreateTestControls() {
  Now = SystemNow;
  CreateTestTypeControls();
  CreateQuestionArea();
  CreateTestButtons();
  CreateCountdown();
}

void TForm1::CreateTestTypeControls() {
  // The two test types, each explained while the mouse is over it.
  btnOpenbook = MakeButton(this, "btnOpenbook", "Pre-Test", 53, 218, 202, 39);
  btnClosedBook = MakeButton(this, "btnClosedBook", "Post-Test", 53, 305, 202, 39);
  for (TSpeedButton *b : {btnOpenbook, btnClosedBook}) {
    b->setMouseTracking(true);
    b->installEventFilter(new HoverFilter(b, [this, b] { TestTypeSelectionMouseMoved(b); }));
    connect(b, &QAbstractButton::clicked, this, [this, b] { TestTypeSelectionClick(b); });
  }
  chkRandom = new QCheckBox("Randomize", this);
  chkRandom->setObjectName("chkRandom");
  chkRandom->setFont(PixelFont("Times New Roman", 16));
  {
    // White text through the palette: a style sheet here would make the
    // check box's own box transparent too, leaving nothing to tick.
    QPalette pal = chkRandom->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    chkRandom->setPalette(pal);
  }
  chkRandom->move(52, 395);
  chkRandom->adjustSize();
  chkRandom->hide();
  lblTestTypeExplaination = new QLabel(this);
  lblTestTypeExplaination->setObjectName("lblTestTypeExplaination");
  lblTestTypeExplaination->setWordWrap(true);
  lblTestTypeExplaination->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lblTestTypeExplaination->setFont(PixelFont("MS Sans Serif", 13));
  lblTestTypeExplaination->setStyleSheet("color: white; background: transparent;");
  lblTestTypeExplaination->hide();
  // The explanations are kept in two hidden memos, as the screen shows them.
  OpenBookExplain = new QPlainTextEdit(kOpenBookText, this);
  OpenBookExplain->setObjectName("OpenBookExplain");
  OpenBookExplain->hide();
  ClosedBookExplain = new QPlainTextEdit(kClosedBookText, this);
  ClosedBookExplain->setObjectName("ClosedBookExplain");
  ClosedBookExplain->hide();
}

void TForm1::CreateQuestionArea() {
  // The scroll box holds the question's title and text and its answer
  // rows; the rows are made from the invisible templates.
  TestScrollBox = new QScrollArea(this);
  TestScrollBox->setObjectName("TestScrollBox");
  TestScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  TestScrollBox->setFrameShape(QFrame::NoFrame);
  TestScrollBox->setGeometry(9, 26, 621, 381);
  TestScrollBox->setStyleSheet("QScrollArea { background: rgb(99, 82, 99); }");
  auto *content = new QWidget;
  content->setObjectName("TestScrollBoxContent");
  content->setStyleSheet("#TestScrollBoxContent { background: rgb(99, 82, 99); }");
  content->resize(605, 381);
  TestScrollBox->setWidget(content);
  TestScrollBox->setWidgetResizable(false);
  TestScrollBox->hide();

  const QFont textFont = PixelFont("MS Sans Serif", 16);
  auto makeTextLabel = [&](const char *name, int top) {
    auto *l = new QLabel(content);
    l->setObjectName(name);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    l->setFont(textFont);
    l->setStyleSheet("color: white; background: transparent;");
    l->setGeometry(19, top, 535, 20);
    return l;
  };
  Title = makeTextLabel("Title", 8);
  Question = makeTextLabel("Question", 36);
  AnswerLabelTemplate = makeTextLabel("AnswerLabelTemplate", 80);
  AnswerLabelTemplate->setFixedWidth(513);
  AnswerLabelTemplate->hide();
  AnswerRadioTemplate = new QRadioButton(content);
  AnswerRadioTemplate->setObjectName("AnswerRadioTemplate");
  AnswerRadioTemplate->hide();
  AnswerCheckboxTemplate = new QCheckBox(content);
  AnswerCheckboxTemplate->setObjectName("AnswerCheckboxTemplate");
  AnswerCheckboxTemplate->hide();

  lblQuestionNum = new QLabel(this);
  lblQuestionNum->setObjectName("lblQuestionNum");
  lblQuestionNum->setGeometry(22, 422, 159, 17);
  lblQuestionNum->setFont(PixelFont("MS Sans Serif", 13));
  lblQuestionNum->setStyleSheet("color: white; background: transparent;");
  lblQuestionNum->hide();
}

void TForm1::CreateTestButtons() {
  btnLeft = MakeButton(this, "btnLeft", "Back", 16, 438, 55, 34, "Previous Question");
  btnRight = MakeButton(this, "btnRight", "Next", 87, 438, 55, 34, "Next Question");
  btnItemReview = MakeButton(this, "btnItemReview", "Review", 181, 423, 51, 51);
  btnExhibit = MakeButton(this, "btnExhibit", "Exhibit", 256, 423, 51, 51);
  btnHint = MakeButton(this, "btnHint", "Hint", 330, 423, 51, 51);
  btnReference = MakeButton(this, "btnReference", "Refs", 406, 423, 51, 51);
  btnTReport = MakeButton(this, "btnTReport", "Report", 480, 423, 51, 51);
  btnMain = MakeButton(this, "btnMain", "Main", 557, 423, 51, 51);

  // The mark button takes its glyph from one of two invisible buttons: an
  // open box (tag 1, not marked) or a ticked one (tag 0, marked).
  btnMark = MakeButton(this, "btnMark", "", 14, 2, 23, 23, "Mark question");
  btnMark->Tag = 1;
  btnMarkOpen = MakeButton(this, "btnMarkOpen", "", 14, 2, 23, 23);
  btnMarkclosed = MakeButton(this, "btnMarkclosed", "", 14, 2, 23, 23);
  // Until the skin gives them glyphs, the two marks are drawn here.
  for (TSpeedButton *b : {btnMarkOpen, btnMarkclosed}) {
    QPixmap glyph(23, 23);
    glyph.fill(QColor(99, 82, 99));
    QPainter p(&glyph);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 2));
    p.drawRect(5, 5, 13, 13);
    if (b == btnMarkclosed) {
      p.setPen(QPen(QColor(255, 215, 0), 3));
      p.drawLine(7, 12, 11, 16);
      p.drawLine(11, 16, 18, 6);
    }
    p.end();
    b->SetGlyph(glyph);
  }
  btnMark->SetGlyph(btnMarkOpen->Glyph());

  connect(btnRight, &QAbstractButton::clicked, this, [this] { btnRightClick(); });
  connect(btnLeft, &QAbstractButton::clicked, this, [this] { btnLeftClick(); });
  connect(btnItemReview, &QAbstractButton::clicked, this, [this] { btnItemReviewClick(); });
  connect(btnMark, &QAbstractButton::clicked, this, [this] { btnMarkClick(); });
  connect(btnHint, &QAbstractButton::clicked, this, [this] { btnHintClick(); });
  connect(btnReference, &QAbstractButton::clicked, this, [this] { btnReferenceClick(); });
  connect(btnExhibit, &QAbstractButton::clicked, this, [this] { btnExhibitClick(); });
  connect(btnTReport, &QAbstractButton::clicked, this, [this] { btnTReportClick(); });
  connect(btnMain, &QAbstractButton::clicked, this, [this] { btnMainClick(); });
}

void TForm1::CreateCountdown() {
  // The closed-book clock: its caption, the time left and the timer.
  lblTimeRemaining = new QLabel("Time Remaining", this);
  lblTimeRemaining->setObjectName("lblTimeRemaining");
  lblTimeRemaining->setFont(PixelFont("MS Sans Serif", 17));
  lblTimeRemaining->setStyleSheet("color: white; background: transparent;");
  lblTimeRemaining->move(352, 2);
  lblTimeRemaining->adjustSize();
  {
    // The caption must end before the clock at x 469; a substitute font
    // wider than the design's is narrowed to fit.
    const int room = 469 - 352 - 2;
    if (lblTimeRemaining->width() > room) {
      QFont font = lblTimeRemaining->font();
      font.setStretch(std::max(50, room * 100 / lblTimeRemaining->width()));
      lblTimeRemaining->setFont(font);
      lblTimeRemaining->adjustSize();
    }
  }
  lblTimeRemaining->hide();
  lblTime = new QLabel("00:00:00", this);
  lblTime->setObjectName("lblTime");
  lblTime->setAlignment(Qt::AlignCenter);
  lblTime->setGeometry(469, 4, 107, 19);
  lblTime->setFont(PixelFont("MS Sans Serif", 15));
  lblTime->setStyleSheet("color: white; background: black;");
  lblTime->hide();

  Timer2 = new QTimer(this);
  Timer2->setObjectName("Timer2");
  Timer2->setInterval(250);
  connect(Timer2, &QTimer::timeout, this, [this] { Timer2Timer(); });
}


// ---- Screen 8 -------------------------------------------------------------------

void TForm1::EnterTestType() {
  Screen = scTestType;
  ShowScreenBackground(Screen);
  btnOpenbook->show();
  btnClosedBook->show();
  lblTestTypeExplaination->clear();
  lblTestTypeExplaination->setGeometry(334, 161, 249, 250);
  lblTestTypeExplaination->show();
  chkRandom->show();
  TestTypeSelectionMouseMoved(btnOpenbook);
}

void TForm1::TestTypeSelectionMouseMoved(QObject *Sender) {
  lblTestTypeExplaination->setText(Sender == btnOpenbook ? OpenBookExplain->toPlainText()
                                                         : ClosedBookExplain->toPlainText());
  lblTestTypeExplaination->resize(247, lblTestTypeExplaination->height());
}

void TForm1::TestTypeSelectionClick(QObject *Sender) {
  ClosedBook = Sender != btnOpenbook;
  EntryMode = 0;
  SetScreen(scTestQuestion);
}

void TForm1::LeaveTestType() {
  btnOpenbook->hide();
  btnClosedBook->hide();
  lblTestTypeExplaination->hide();
  chkRandom->hide();
}

// ---- Screen 7 -------------------------------------------------------------------

void TForm1::EnterTestQuestion() {
  // 1, 2. The screen, the learner in a test, and the question area.
  Screen = scTestQuestion;
  Progress.SetStatus(UserId, 3);  // told when it cannot be stored; the test goes on
  ShowScreenBackground(Screen);
  TestScrollBox->setGeometry(9, 26, 621, 381);
  TestScrollBox->show();
  lblQuestionNum->show();
  // The mark's glyph as its tag says (the skin may have changed both).
  btnMark->SetGlyph((btnMark->Tag == 0 ? btnMarkclosed : btnMarkOpen)->Glyph());
  btnMark->show();
  btnMain->show();

  // 3. The question list, unless a test is in progress: the test kept in
  // an earlier run, a retake of this run's test, or the open test afresh.
  if (!TestInProgress && !LoadQuestionList()) return;
  if (QuestionList.empty()) {
    ShowMessage("This test has no questions.");
    TestInProgress = false;
    SetScreen(scMoviePage);
    return;
  }
  QuestionIndex = std::clamp<int32_t>(QuestionIndex, 0, Run.Count() - 1);

  // 4. Open book: the help buttons; closed book: the clock.
  if (!ClosedBook) {
    btnReference->show();
    btnHint->show();
    btnTReport->show();
  } else {
    lblTime->clear();
    lblTimeRemaining->show();
    lblTime->show();
  }

  // 5. What the way in asks for.
  StartTestEntry();

  // 6. The current question, drawn by the question event.
  if (Testing) {
    Testing->OnQuestion = [this](int32_t Num, int32_t Id, int32_t Type, const std::string &QTitle,
                                 const std::string &QText, int32_t NumAnswer, const std::string &Answer,
                                 const std::string &Hint, const std::string &Ref, const std::string &Graphic) {
      QuestionShown(Num, Id, Type, QTitle, QText, NumAnswer, Answer, Hint, Ref, Graphic);
    };
    Testing->GoToTestQuestion(Run.Current().Num);
  }
}

bool TForm1::LoadQuestionList() {
  const TTestRun::LoadReport report = Run.Load(UserId, CourseId, chkRandom->isChecked());
  if (report.TestNotOpen) ShowMessage("Test Is not Open");
  if (report.NotAssigned) {
    // Without its assignment the test has no session to be stored in.
    ShowMessage("User is not assigned to the course test");
    SetScreen(scMoviePage);
    return false;
  }
  if (report.SavedTestGone) ShowMessage("The saved test no longer matches the course's test. The test starts anew.");
  return true;
}

void TForm1::StartTestEntry() {
  switch (EntryMode) {
    case 0:
      // A new test session (a resumed test goes on in one of its own too),
      // and the full time limit from now.
      if (!Run.StartSession(UserId, CourseId)) ShowMessage("User is not assigned to the course test");
      TestStart = Now();
      if (ClosedBook) Timer2->start();
      break;
    case 1:  // reviewing the incomplete questions: the way back to the review
      btnItemReview->show();
      break;
    case 2:  // a kept test goes on in its session, with its full time again
      EntryMode = 0;
      if (ClosedBook) {
        TestStart = Now();
        Timer2->start();
      }
      break;
    case 3:  // one question reviewed
      EntryMode = 0;
      btnItemReview->show();
      break;
    default: EntryMode = 0; break;
  }
}

void TForm1::LeaveTestQuestion() {
  if (Testing) Testing->OnQuestion = nullptr;
  Image1->hide();
  TestScrollBox->hide();
  BmTesting1->setGeometry(kParked);
  if (TestQuestion) TestQuestion->hide();
  for (QWidget *w : std::initializer_list<QWidget *>{btnReference, btnHint, btnTReport, lblQuestionNum, btnLeft,
                                                     btnRight, btnMark, lblTimeRemaining, lblTime, btnMain,
                                                     btnItemReview, btnSteps, btnExhibit})
    w->hide();
  for (QWidget *w : std::initializer_list<QWidget *>{Challenges, Directory, RefForm, HintForm, Steps, ReportPopup})
    if (w) w->hide();
}

// ---- Drawing a question ---------------------------------------------------------

std::string TForm1::QuestionFile(const std::string &Graphic) {
  if (!Testing) return {};
  const QuestionFileResult result = WriteQuestionFile(*Testing, DatabaseDir, Graphic);
  TellQuestionFile(result);
  return result.File;
}

void TForm1::TellQuestionFile(const QuestionFileResult &Result) {
  // Told once a run: the question shown again tries again, unsaid.
  if (!Result.Error.empty() && QuestionFileErrorsTold.insert(Result.Error).second) ShowMessage(Result.Error);
}

void TForm1::QuestionShown(int32_t, int32_t Id, int32_t QuestionType, const std::string &QTitle,
                           const std::string &QText, int32_t NumAnswer, const std::string &, const std::string &Hint,
                           const std::string &Ref, const std::string &Graphic) {
  if (QuestionList.empty()) return;
  QuestionAnswer &current = *QuestionList[static_cast<size_t>(QuestionIndex)];
  if (RefForm) RefForm->SetText(Ref);
  if (HintForm) HintForm->SetText(Hint);

  btnExhibit->hide();
  btnSteps->hide();
  if (Steps) Steps->hide();
  btnReference->setVisible(!Ref.empty() && !ClosedBook);
  btnHint->setVisible(!Hint.empty() && !ClosedBook);

  const int32_t count = static_cast<int32_t>(QuestionList.size());
  lblQuestionNum->setText(QString("Question %1 of %2").arg(QuestionIndex + 1).arg(count));

  // Reviewing the incomplete questions, Previous leads only to an earlier
  // incomplete one.
  btnRight->show();
  btnLeft->setVisible(EntryMode == 1 ? Run.EarlierIncomplete() : QuestionIndex > 0);

  if (current.Marked) {
    if (btnMark->Tag != 0) {
      btnMark->Tag = 0;
      btnMark->SetGlyph(btnMarkclosed->Glyph());
    }
  } else if (btnMark->Tag != 1) {
    btnMark->Tag = 1;
    btnMark->SetGlyph(btnMarkOpen->Glyph());
  }
  current.QuestionId = Id;

  if (QuestionType == qtSimulation) {
    QApplication::processEvents();
    BmTesting1->SetFileName(QuestionFile(Graphic));
    BmTesting1->SetQuestionType(3);
    ClearAnswers();
    BmTesting1->setGeometry(10, 84, 619, 325);
    BmTesting1->raise();
    TestScrollBox->setGeometry(10, 26, 621, 58);
    SetWrappedText(Title, QTitle, 535);
    Question->move(Question->x(), Title->y() + Title->height() - 1);
    SetWrappedText(Question, QText, 535);
    if (ClosedBook) {
      btnSteps->hide();
    } else {
      if (Steps) {
        Steps->Clear();
        for (int32_t i = 1; i <= NumAnswer; ++i) {
          Steps->AddStep("Step " + std::to_string(i) + ": ", Testing->GetAnswerText(i));
          Steps->AddStep("", "");
        }
      }
      btnSteps->show();
    }
    TestScrollBox->widget()->resize(605, Question->y() + Question->height() + 7);
    QApplication::processEvents();
    return;
  }

  BmTesting1->setGeometry(kParked);
  TestScrollBox->setGeometry(9, 26, 621, 381);
  ClearAnswers();
  SetWrappedText(Title, QTitle.empty() ? ToAnsi(windowTitle()) : QTitle, 535);
  Question->move(Question->x(), Title->y() + Title->height() + 7);
  SetWrappedText(Question, QText, 535);

  int32_t top = Question->y() + Question->height() + 7;
  const bool given = current.Seen && current.Answered;
  auto nextTop = [this] {
    const TAnswer &row = *AnswerRows[static_cast<size_t>(AnswerRowCount - 1)];
    return row.Top + row.GetHeight() + 7;
  };
  if (QuestionType == qtTrueFalse) {
    AddAnswer("True", false, top, false, given && current.Given == 0);
    AddAnswer("False", false, nextTop(), false, given && current.Given == 1);
  } else if (QuestionType == qtSingleChoice || QuestionType == qtMultipleChoice) {
    const bool multi = QuestionType == qtMultipleChoice;
    for (int32_t i = 1; i <= NumAnswer; ++i) {
      const bool checked = given && (multi ? i <= 31 && ((current.Given >> (i - 1)) & 1) != 0 : current.Given == i);
      AddAnswer(Testing->GetAnswerText(i), multi, i == 1 ? top : nextTop(), true, checked);
    }
  }
  const int32_t bottom = AnswerRowCount > 0 ? nextTop() : top;
  TestScrollBox->widget()->resize(605, std::max(bottom, 381));

  if (!Graphic.empty()) {
    // The move guard keeps Next and Previous out while the file is written.
    const bool wasMoving = MovingQuestion;
    MovingQuestion = true;
    const QuestionFileResult result =
        Testing ? WriteQuestionFile(*Testing, DatabaseDir, Graphic) : QuestionFileResult{};
    // Without a file there is no exhibit: the window must not go on showing
    // the picture of the question before, also not behind the message.
    btnExhibit->setVisible(!result.File.empty());
    if (ExibitForm) {
      if (result.File.empty()) {
        ExibitForm->GIFImage1->Clear();
        ExibitForm->hide();
      } else {
        ExibitForm->GIFImage1->SetFileName(result.File);
      }
    }
    TellQuestionFile(result);
    MovingQuestion = wasMoving;
  } else {
    btnExhibit->hide();
  }
}

void TForm1::ClearAnswers() {
  for (auto &row : AnswerRows) row->SetVisible(false);
  AnswerRowCount = 0;
}

void TForm1::AddAnswer(const std::string &Text, bool MultiSelect, int32_t Top, bool ShowLetter, bool Checked) {
  if (static_cast<size_t>(AnswerRowCount) >= AnswerRows.size())
    AnswerRows.push_back(std::make_unique<TAnswer>(AnswerLabelTemplate, std::string(1, char('A' + AnswerRowCount))));
  TAnswer &row = *AnswerRows[static_cast<size_t>(AnswerRowCount)];
  row.SetText(Text);
  row.SetMultiSelect(MultiSelect);
  row.SetTop(Top);
  row.ShowLetter(ShowLetter);
  row.SetChecked(Checked);
  row.SetVisible(true);
  ++AnswerRowCount;
}

// ---- Recording and scoring ------------------------------------------------------

void TForm1::RecordAnswer() {
  const TTestRun::Feedback feedback = Run.RecordAnswer([this](int32_t row) {
    return row < AnswerRowCount && AnswerRows[static_cast<size_t>(row)]->GetChecked();
  });
  if (feedback == TTestRun::Feedback::None || !InfoForm) return;
  const std::unique_ptr<std::string> &picture = feedback == TTestRun::Feedback::Right ? RightPicture : WrongPicture;
  InfoForm->ShowImage(picture ? *picture : std::string());
}

void TForm1::TestSimulationAnswered(bool Right) {
  if (Screen != scTestQuestion || QuestionList.empty()) return;
  Run.RecordSimulation(Right);
  btnRightClick();
}

// ---- Moving and marking ---------------------------------------------------------
// Each move records the answer of the question left and stores the answers
// so far, kept at the question the learner is on.

void TForm1::btnRightClick() {
  if (Screen != scTestQuestion || QuestionList.empty() || MovingQuestion) return;
  MovingQuestion = true;
  RecordAnswer();
  const bool reviewNext = Run.Next(EntryMode == 1);
  Run.Commit();
  if (reviewNext) SetScreen(scItemReview);
  // After the switch to item review the question event is unbound: this
  // only moves the test's current question.
  if (Testing && !QuestionList.empty()) Testing->GoToTestQuestion(Run.Current().Num);
  MovingQuestion = false;
}

void TForm1::btnLeftClick() {
  if (Screen != scTestQuestion || QuestionList.empty() || MovingQuestion) return;
  MovingQuestion = true;
  RecordAnswer();
  Run.Previous(EntryMode == 1);
  Run.Commit();
  if (Testing) Testing->GoToTestQuestion(Run.Current().Num);
  MovingQuestion = false;
}

void TForm1::btnItemReviewClick() {
  if (Screen != scTestQuestion || MovingQuestion) return;
  MovingQuestion = true;
  RecordAnswer();
  Run.Commit();
  SetScreen(scItemReview);
  MovingQuestion = false;
}

void TForm1::btnMarkClick() {
  if (Screen != scTestQuestion || QuestionList.empty()) return;
  // Tag 0 shows the ticked glyph: marked.
  btnMark->Tag ^= 1;
  btnMark->SetGlyph((btnMark->Tag == 0 ? btnMarkclosed : btnMarkOpen)->Glyph());
  Run.SetMarked(btnMark->Tag == 0);
  Run.Commit();
}

// ---- Countdown ------------------------------------------------------------------

void TForm1::Timer2Timer() {
  const double limit = LimitDays(TimeLimit);
  const double elapsed = Now() - TestStart;
  if (elapsed > limit) {
    Timer2->stop();
    MessagePopup->ShowText("Time is up!");
    return;
  }
  lblTime->setText(QString::fromStdString(FormatSpan(limit - elapsed)));
}

// ---- Hints, references, exhibits, report ----------------------------------------

void TForm1::btnHintClick() {
  if (HintForm) HintForm->setVisible(!HintForm->isVisible());
}

void TForm1::btnReferenceClick() {
  if (RefForm) RefForm->setVisible(!RefForm->isVisible());
}

void TForm1::btnExhibitClick() {
  if (ExibitForm) ExibitForm->setVisible(!ExibitForm->isVisible());
}

void TForm1::btnTReportClick() {
  if (!ReportPopup) return;
  if (ReportPopup->isVisible()) {
    ReportPopup->hide();
    return;
  }
  const std::string picture = GraphicDir + SkinDir + SkinBackgrounds.ReportPopup;
  if (ReportPopup->GIFImage1->FileName() != picture) ReportPopup->GIFImage1->SetFileName(picture);
  // Unanswered questions count as wrong.
  const int32_t count = Run.Count();
  const int32_t remaining = EntryMode == 0 ? std::max(0, count - QuestionIndex - 1) : 0;
  const int32_t right = Run.RightCount();
  ReportPopup->ShowReport(remaining, right, count - right, PercentFrom(count, right));
}

}  // namespace kestrel::player
