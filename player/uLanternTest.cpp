// Test taking: the test-type screen (8) and the test screen (7): building,
// resuming and retaking the question list, drawing a question with its
// answer rows, recording and scoring the answers, simulation questions in
// the testing control, marking, moving, the closed-book countdown, hints,
// references, steps, exhibits and the open-book running report.
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>

#include "AnswersBlock.h"
#include "Codec.h"
#include "MessageService.h"
#include "Messages.h"
#include "Paths.h"
#include "ScreenControls.h"
#include "VclControls.h"
#include "bmtest_TLB.h"
#include "uChallenges.h"
#include "uExibitForm.h"
#include "uHelpForm.h"
#include "uInfoForm.h"
#include "uLantern.h"
#include "uLoadSkins.h"
#include "uMessagePopup.h"
#include "uPercentage.h"
#include "uReportPopup.h"
#include "uSteps.h"
#include "uTAnswer.h"
#include "uTAssignment.h"
#include "uTCourses.h"
#include "uTTestSession.h"
#include "uTTesting.h"
#include "uTUser.h"
#include "uTestQuestion.h"
#include "udirectory.h"
#include "uhintform.h"

namespace kestrel::player {

namespace {

using namespace kestrel::db;

// The byte stored in Seen, Answered, Marked and Correct for yes; 0 stands for no.
constexpr uint8_t kSet = 255;
// The key of a question whose stored answer key is not a number: no answer
// equals it (every given answer is 0 or more).
constexpr int32_t kNoKey = -1;
// The testing control when no simulation is shown.
const QRect kParked(1, 1, 1, 1);

// Both texts go into hidden plain-text edits, and the test-type screen reads its explanation back
// from them.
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
  // Example: noon on 31 December 1899 is 1 day after the epoch plus 43200000/86400000, which gives
  // 1.5.
  return days + now.time().msecsSinceStartOfDay() / 86400000.0;
}

std::string TrimRight(const std::string &s) {
  size_t n = s.size();
  while (n > 0 && static_cast<unsigned char>(s[n - 1]) < 33) --n;
  return s.substr(0, n);
}

// A word-wrapped label that takes the height its text needs at Width.
void SetWrappedText(QLabel *label, const std::string &text, int width) {
  label->setText(FromAnsi(text));
  // At least one line high, so even an empty text keeps the label visible for layout.
  const int h = std::max(label->heightForWidth(width), label->fontMetrics().height());
  label->resize(width, h);
}

// "h:m" of a closed-book test of Count questions: 2 minutes a question, at
// most 90.
std::string TimeLimitFor(int32_t Count) {
  // Example: 30 questions give 60 minutes, "1:0"; 50 or more questions give 90, "1:30". Minutes
  // are not zero-padded, and LimitDays reads the text back with %d:%d.
  const int32_t minutes = std::min<int64_t>(2 * static_cast<int64_t>(Count), 90);
  return std::to_string(minutes / 60) + ":" + std::to_string(minutes % 60);
}

// The limit "h:m" as a fraction of a day.
double LimitDays(const std::string &limit) {
  int h = 0, m = 0;
  // Text without both numbers gives 0, so the countdown reports the time as up at its first tick.
  // Example: "1:30" gives 90/1440 = 0.0625.
  if (std::sscanf(limit.c_str(), "%d:%d", &h, &m) != 2) return 0;
  return (h * 60.0 + m) / 1440.0;
}

// A span of days as "hh:nn:ss", to the whole second below.
std::string FormatSpan(double days) {
  // Rounded to the millisecond, then cut to whole seconds; a negative span shows as 00:00:00 and
  // hours wrap at 24. Example: 0.0625 days is 5400 s, "01:30:00".
  const int64_t ms = std::llround(days * 86400000.0);
  const int64_t secs = std::max<int64_t>(0, ms / 1000);
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>((secs / 3600) % 24),
                static_cast<long long>((secs / 60) % 60), static_cast<long long>(secs % 60));
  return text;
}

// A decimal integer as the class library reads one: blanks before it, a sign,
// digits and nothing else.
bool ParseDecimal(const std::string &text, int32_t &value) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size()) return false;
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
    if (v > INT32_MAX) return false;
  }
  value = static_cast<int32_t>(negative ? -v : v);
  return true;
}

// Runs a step whenever the mouse enters or moves over the watched control.
class HoverFilter : public QObject {
 public:
  HoverFilter(QObject *parent, std::function<void()> step) : QObject(parent), step_(std::move(step)) {}
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() == QEvent::MouseMove || event->type() == QEvent::Enter) step_();
    // Returns false so the button still gets every event; the filter is the button's child and
    // goes with it.
    return false;
  }

 private:
  std::function<void()> step_;
};

}  // namespace

// ---- Controls -----------------------------------------------------------------

void TForm1::CreateTestControls() {
  // Every timing read goes through Now, so the test start and the countdown use one clock.
  Now = SystemNow;

  // Screen 8.
  btnOpenbook = MakeButton(this, "btnOpenbook", "Pre-Test", 53, 218, 202, 39);
  btnClosedBook = MakeButton(this, "btnClosedBook", "Post-Test", 53, 305, 202, 39);
  for (TSpeedButton *b : {btnOpenbook, btnClosedBook}) {
    // With mouse tracking on, moves arrive without a pressed button, so hovering alone switches
    // the explanation.
    b->setMouseTracking(true);
    b->installEventFilter(new HoverFilter(b, [this, b] { TestTypeSelectionMouseMoved(b); }));
    connect(b, &QAbstractButton::clicked, this, [this, b] { TestTypeSelectionClick(b); });
  }
  // Its state is read only when screen 7 builds or retakes the question list.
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
  OpenBookExplain = new QPlainTextEdit(kOpenBookText, this);
  OpenBookExplain->setObjectName("OpenBookExplain");
  OpenBookExplain->hide();
  ClosedBookExplain = new QPlainTextEdit(kClosedBookText, this);
  ClosedBookExplain->setObjectName("ClosedBookExplain");
  ClosedBookExplain->hide();

  // Screen 7.
  TestScrollBox = new QScrollArea(this);
  TestScrollBox->setObjectName("TestScrollBox");
  TestScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  TestScrollBox->setFrameShape(QFrame::NoFrame);
  TestScrollBox->setGeometry(9, 26, 621, 381);
  TestScrollBox->setStyleSheet("QScrollArea { background: rgb(99, 82, 99); }");
  // Not resizable: QuestionShown sets the content height for each question, so long questions
  // scroll inside the fixed 381-pixel box.
  auto *content = new QWidget;
  content->setObjectName("TestScrollBoxContent");
  content->setStyleSheet("#TestScrollBoxContent { background: rgb(99, 82, 99); }");
  content->resize(605, 381);
  TestScrollBox->setWidget(content);
  TestScrollBox->setWidgetResizable(false);
  TestScrollBox->hide();

  const QFont textFont = PixelFont("MS Sans Serif", 16);
  // Each label sits on the scroll content, 535 wide and one line high until SetWrappedText sizes
  // it.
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
  // AnswerLabelTemplate is handed to every answer row that AddAnswer creates.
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

  btnLeft = MakeButton(this, "btnLeft", "Back", 16, 438, 55, 34, "Previous Question");
  btnRight = MakeButton(this, "btnRight", "Next", 87, 438, 55, 34, "Next Question");
  btnItemReview = MakeButton(this, "btnItemReview", "Review", 181, 423, 51, 51);
  btnExhibit = MakeButton(this, "btnExhibit", "Exhibit", 256, 423, 51, 51);
  btnHint = MakeButton(this, "btnHint", "Hint", 330, 423, 51, 51);
  btnReference = MakeButton(this, "btnReference", "Refs", 406, 423, 51, 51);
  btnTReport = MakeButton(this, "btnTReport", "Report", 480, 423, 51, 51);
  btnMain = MakeButton(this, "btnMain", "Main", 557, 423, 51, 51);
  btnMark = MakeButton(this, "btnMark", "", 14, 2, 23, 23, "Mark question");
  // Tag 1 means unmarked with the open glyph and Tag 0 marked with the closed one; btnMarkOpen and
  // btnMarkclosed only hold the two glyphs, in the same spot.
  btnMark->Tag = 1;
  btnMarkOpen = MakeButton(this, "btnMarkOpen", "", 14, 2, 23, 23);
  btnMarkclosed = MakeButton(this, "btnMarkclosed", "", 14, 2, 23, 23);
  // Until the skin gives them glyphs, the two marks are drawn here: an open
  // box and a ticked one.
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
  // Starts with the open glyph to match Tag 1.
  btnMark->SetGlyph(btnMarkOpen->Glyph());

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
      // Example: a caption 140 pixels wide against the 115-pixel room gets stretch 115*100/140 =
      // 82; the stretch never drops below 50.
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
  // Ticks every 250 ms; it is started only for closed-book tests.
  Timer2->setInterval(250);
  connect(Timer2, &QTimer::timeout, this, [this] { Timer2Timer(); });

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
  // The Pre-Test text shows before any hover.
  TestTypeSelectionMouseMoved(btnOpenbook);
}

void TForm1::TestTypeSelectionMouseMoved(QObject *Sender) {
  // Any sender other than btnOpenbook, including none, gets the Post-Test text.
  lblTestTypeExplaination->setText(Sender == btnOpenbook ? OpenBookExplain->toPlainText()
                                                         : ClosedBookExplain->toPlainText());
  lblTestTypeExplaination->resize(247, lblTestTypeExplaination->height());
}

void TForm1::TestTypeSelectionClick(QObject *Sender) {
  // EntryMode 0 tells screen 7 to start a new session and clock.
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

// ---- Building the question list -------------------------------------------------

void TForm1::ShuffleOrder(std::vector<int32_t> &List, int32_t N) {
  // Example with N=3: the first draw picks 1 or 2, the second takes the other, and 3 comes last. A
  // zero or negative N gives an empty list.
  std::vector<int32_t> pool;
  pool.reserve(static_cast<size_t>(std::max(N, 0)));
  for (int32_t i = 1; i <= N; ++i) pool.push_back(i);
  List.clear();
  // Seeded from the steady clock, so each call gives a new order.
  std::mt19937 random(static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  for (int32_t k = 0; k < N; ++k) {
    if (pool.size() == 1) {
      List.push_back(pool.front());
      pool.clear();
      break;
    }
    // Every entry but the last can be drawn: N stays last.
    std::uniform_int_distribution<size_t> draw(0, pool.size() - 2);
    const size_t i = draw(random);
    List.push_back(pool[i]);
    pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

int32_t TForm1::KeyFor(int32_t QuestionType, const std::string &TrimmedKey) {
  // Values match the answers recorded: the True row gives 0 and the False row 1, and a right
  // simulation gives 0. A multiple-choice key is the row bit mask, so "5" means rows A and C.
  if (QuestionType == qtTrueFalse) return TrimmedKey == "TRUE" ? 0 : 1;
  if (QuestionType == qtSimulation) return 0;
  int32_t key = 0;
  return ParseDecimal(TrimmedKey, key) ? key : kNoKey;
}

bool TForm1::IsIncomplete(const QuestionAnswer &Q) {
  // Item-review mode moves only between incomplete questions, and a resume without a known index
  // starts at the first of them.
  return !Q.Answered || (Q.QuestionType == qtMultipleChoice && Q.Given == 0);
}

namespace {

// A record from the question just made current.
void FillFromQuestion(QuestionAnswer &q, const TTesting &testing) {
  // The caller must have just moved the test to this question, since QuestionInfo describes the
  // current one.
  const TestQuestionInfo &info = testing.QuestionInfo;
  q.NumAnswer = info.NumAnswer;
  q.QuestionType = info.QuestionType;
  q.Question = info.Question;
  q.Title = info.Title;
  q.Graphic = info.Graphic;
}

}  // namespace

// ---- Screen 7 -------------------------------------------------------------------

void TForm1::EnterTestQuestion() {
  Screen = scTestQuestion;
  if (User) User->SetStatus(UserId, 3, TrainingSessionId);
  ShowScreenBackground(Screen);
  TestScrollBox->setGeometry(9, 26, 621, 381);
  TestScrollBox->show();
  lblQuestionNum->show();
  // The mark's glyph as its tag says (the skin may have changed both).
  btnMark->SetGlyph((btnMark->Tag == 0 ? btnMarkclosed : btnMarkOpen)->Glyph());
  btnMark->show();
  btnMain->show();

  // The learner's assignment to the course's test.
  std::string testId = TestId;
  if (Courses && Courses->GoToCourseId(CourseId)) testId = TrimRight(Courses->GetTestId());
  // Moves Assignment to the learner's row for this test; it runs again before a new session is
  // added, so the row is current then.
  auto findAssignment = [&] { return Assignment && Assignment->GoToAssignment(UserId, testId); };

  // With a test already in progress, as on a return from item review, the list and index are kept
  // as they are.
  if (!TestInProgress) {
    // Only a message: the steps below treat a closed test as having no questions.
    if (!Testing || !Testing->IsOpen) ShowMessage("Test Is not Open");
    if (!findAssignment()) {
      // Without its assignment the test has no session to be stored in.
      ShowMessage("User is not assigned to the course test");
      SetScreen(scMoviePage);
      return;
    }
    bool loaded = false;
    const int32_t last = Assignment->GetLastActive();
    // A resume is tried only when the assignment names a last session, the test is open and that
    // session opens.
    if (last != 0 && Testing && Testing->IsOpen && TestSession->OpenTestSession(last)) {
      std::string bytes = TestSession->GetAnswers();
      AnswersHeader header;
      if (!bytes.empty() && ReadAnswersHeader(bytes, header) && header.Finished == 0) {
        const bool indexKnown = header.CurrentIndex >= 0 && header.CurrentIndex < header.Count;
        // A block with a current index outside it is still read; where to
        // go on is decided below.
        if (!indexKnown && header.Count > 0) std::fill(bytes.begin() + 16, bytes.begin() + 20, '\0');
        AnswersBlock block;
        // Type 1 is what StartTest records for an open-book test, so any other type resumes as
        // closed-book.
        const bool closed = TestSession->GetTestType() != 1;
        if (header.Count > 0 && ReadAnswersBlock(bytes, block)) {
          QuestionList.clear();
          int32_t resumeAt = -1;
          for (size_t i = 0; i < block.Records.size(); ++i) {
            const AnswerRecord &r = block.Records[i];
            // Skipped records shift later positions, so resumeAt indexes the filtered list: a
            // saved index 3 with record 1 gone resumes at 2.
            if (Testing->GoToTestQuestionId(r.QuestionId) != 0) {
              continue;  // a question the test no longer has
            }
            auto q = std::make_unique<QuestionAnswer>();
            q->Num = Testing->QuestionInfo.Num;
            q->QuestionId = r.QuestionId;
            q->ProdId = r.ProdId;
            q->Seen = r.Seen;
            q->Answered = r.Answered;
            q->Marked = r.Marked;
            q->Correct = r.Correct;
            q->Given = r.Given;
            FillFromQuestion(*q, *Testing);
            // The key comes from the test as it is now, not from the saved block.
            q->Key = KeyFor(q->QuestionType, Testing->GetCorrectAnswer());
            if (indexKnown && static_cast<int32_t>(i) == header.CurrentIndex)
              resumeAt = static_cast<int32_t>(QuestionList.size());
            QuestionList.push_back(std::move(q));
          }
          if (QuestionList.empty()) {
            ShowMessage("The saved test no longer matches the course's test. The test starts anew.");
          } else {
            // The question on screen when the test was kept, when it is
            // still there; else the first question still to be answered.
            if (resumeAt < 0) {
              const auto open = std::find_if(QuestionList.begin(), QuestionList.end(),
                                             [](const auto &q) { return IsIncomplete(*q); });
              // When every question is complete, the resume starts at the first.
              resumeAt = open == QuestionList.end() ? 0 : static_cast<int32_t>(open - QuestionList.begin());
            }
            ClosedBook = closed;
            QuestionIndex = resumeAt;
            TestInProgress = true;
            loaded = true;
          }
        }
      }
    }
    // The records of this run belong to the open test only: another course's
    // test is built afresh.
    const bool sameTest = Testing && !QuestionList.empty() && QuestionList.front()->ProdId == Testing->OpenInfo.ProdId &&
                          static_cast<int32_t>(QuestionList.size()) == Testing->OpenInfo.NumTestQ;
    // Three paths: a resumed list is used as read; otherwise a new list is built from question
    // numbers 1 to NumTestQ, or the kept list of the same test is cleared and reshuffled for a
    // retake.
    if (!loaded && !sameTest) {
      QuestionList.clear();
      std::vector<std::unique_ptr<QuestionAnswer>> byNum;
      const int32_t count = Testing && Testing->IsOpen ? Testing->OpenInfo.NumTestQ : 0;
      byNum.reserve(static_cast<size_t>(std::max(count, 0)));
      for (int32_t p = 1; p <= count; ++p) {
        // Numbers the test cannot move to are left out, so the list can be shorter than NumTestQ,
        // and the next run then builds a new list.
        if (Testing->GoToTestQuestion(p) != 0) continue;
        auto q = std::make_unique<QuestionAnswer>();
        q->Num = p;
        q->QuestionId = Testing->QuestionInfo.Id;
        q->ProdId = Testing->OpenInfo.ProdId;
        FillFromQuestion(*q, *Testing);
        q->Key = KeyFor(q->QuestionType, Testing->GetCorrectAnswer());
        byNum.push_back(std::move(q));
      }
      if (chkRandom->isChecked()) {
        std::vector<int32_t> order;
        ShuffleOrder(order, static_cast<int32_t>(byNum.size()));
        // The order holds 1-based positions into byNum.
        for (int32_t k : order) QuestionList.push_back(std::move(byNum[static_cast<size_t>(k - 1)]));
      } else {
        QuestionList = std::move(byNum);
      }
    } else if (!loaded) {
      // A retake clears every answer but keeps the numbers, ids and texts.
      for (auto &q : QuestionList) {
        q->Seen = q->Answered = q->Marked = q->Correct = 0;
        q->Given = 0;
      }
      if (chkRandom->isChecked()) {
        std::vector<int32_t> order;
        ShuffleOrder(order, static_cast<int32_t>(QuestionList.size()));
        std::vector<std::unique_ptr<QuestionAnswer>> present = std::move(QuestionList);
        QuestionList.clear();
        for (int32_t k : order) QuestionList.push_back(std::move(present[static_cast<size_t>(k - 1)]));
      }
    }
    // A new or retaken test starts at its first question; a resumed one keeps resumeAt.
    if (!loaded) QuestionIndex = 0;
    TestInProgress = true;
  }

  if (QuestionList.empty()) {
    // The move to the movie page is queued by SetScreen and runs after this method returns.
    ShowMessage("This test has no questions.");
    TestInProgress = false;
    SetScreen(scMoviePage);
    return;
  }
  // Keeps a kept or resumed index inside the list.
  QuestionIndex = std::clamp<int32_t>(QuestionIndex, 0, static_cast<int32_t>(QuestionList.size()) - 1);
  const int32_t count = static_cast<int32_t>(QuestionList.size());

  if (!ClosedBook) {
    btnReference->show();
    btnHint->show();
    btnTReport->show();
  } else {
    // The clock stays blank until the first tick.
    lblTime->clear();
    lblTimeRemaining->show();
    lblTime->show();
  }

  // 0 starts a new session, adds it to the assignment as the last active one, records its type (2
  // closed, 1 open) and question count, and starts the clock; 1 shows Review and keeps the mode so
  // moves visit only incomplete questions; 2 restarts a closed-book clock from now with the same
  // limit; 3 shows Review once. Modes 2, 3 and unknown ones fall back to 0.
  switch (EntryMode) {
    case 0:
      if (!findAssignment()) {
        ShowMessage("User is not assigned to the course test");
        // Without an assignment the test runs with session id 0.
        TestSessionId = 0;
      } else {
        TestSessionId = TestSession->AddTestSession(Assignment->GetAssignmentId());
        Assignment->SetLastActive(TestSessionId);
        TestSession->StartTest(ClosedBook ? 2 : 1, count);
      }
      TestStart = Now();
      if (ClosedBook) {
        TimeLimit = TimeLimitFor(count);
        Timer2->start();
      }
      break;
    case 1: btnItemReview->show(); break;
    case 2:
      EntryMode = 0;
      if (ClosedBook) {
        TestStart = Now();
        Timer2->start();
      }
      break;
    case 3:
      EntryMode = 0;
      btnItemReview->show();
      break;
    default: EntryMode = 0; break;
  }

  if (Testing) {
    Testing->OnQuestion = [this](int32_t Num, int32_t Id, int32_t Type, const std::string &QTitle,
                                 const std::string &QText, int32_t NumAnswer, const std::string &Answer,
                                 const std::string &Hint, const std::string &Ref, const std::string &Graphic) {
      QuestionShown(Num, Id, Type, QTitle, QText, NumAnswer, Answer, Hint, Ref, Graphic);
    };
    // With the callback bound above, moving the test to this question is what draws it through
    // QuestionShown.
    Testing->GoToTestQuestion(QuestionList[static_cast<size_t>(QuestionIndex)]->Num);
  }
}

void TForm1::LeaveTestQuestion() {
  // Unbound first so no question is drawn while the screen is hidden.
  if (Testing) Testing->OnQuestion = nullptr;
  TestScrollBox->hide();
  BmTesting1->setGeometry(kParked);
  if (TestQuestion) TestQuestion->hide();
  for (QWidget *w : std::initializer_list<QWidget *>{btnReference, btnHint, btnTReport, lblQuestionNum, btnLeft,
                                                     btnRight, btnMark, lblTimeRemaining, lblTime, btnMain,
                                                     btnItemReview, btnSteps})
    w->hide();
  for (QWidget *w : std::initializer_list<QWidget *>{Challenges, Directory, RefForm, HintForm, Steps, ReportPopup})
    if (w) w->hide();
}

// ---- Drawing a question ---------------------------------------------------------

std::string TForm1::WriteQuestionFile(const std::string &Graphic) {
  // Both path parts must pass IsContainedPath; any failed check, or a name with no native path,
  // gives an empty name.
  if (!Testing || !IsContainedPath(Testing->OpenPath) || !IsContainedPath(Graphic)) return {};
  const std::string file = DatabaseDir + Testing->OpenPath + Graphic;
  const std::optional<std::string> native = TryNativePath(file);
  if (!native) return {};
  const std::string stored = Testing->GetQuestionGraphicStream();
  std::error_code ec;
  // A question without a stored file keeps one that is already there.
  if (stored.empty() && std::filesystem::exists(*native, ec)) return file;
  // Written under a temporary name and renamed, so the real name never holds
  // half a file; written each time, so a file another question left under
  // this name is never shown.
  QSaveFile out(QString::fromStdString(*native));
  if (!out.open(QIODevice::WriteOnly) ||
      out.write(stored.data(), static_cast<qint64>(stored.size())) != static_cast<qint64>(stored.size()) ||
      !out.commit()) {
    // A failed write is only reported; the name is still returned.
    ShowMessage("The question's file could not be written: " + file);
  }
  return file;
}

void TForm1::QuestionShown(int32_t, int32_t Id, int32_t QuestionType, const std::string &QTitle,
                           const std::string &QText, int32_t NumAnswer, const std::string &, const std::string &Hint,
                           const std::string &Ref, const std::string &Graphic) {
  if (QuestionList.empty()) return;
  // The entry at QuestionIndex is drawn; the number argument is ignored.
  QuestionAnswer &current = *QuestionList[static_cast<size_t>(QuestionIndex)];
  // The texts are updated even when their buttons stay hidden.
  if (RefForm) RefForm->SetText(Ref);
  if (HintForm) HintForm->SetText(Hint);

  btnExhibit->hide();
  btnSteps->hide();
  if (Steps) Steps->hide();
  // Help shows only in an open-book test and only when its text is present.
  btnReference->setVisible(!Ref.empty() && !ClosedBook);
  btnHint->setVisible(!Hint.empty() && !ClosedBook);

  const int32_t count = static_cast<int32_t>(QuestionList.size());
  lblQuestionNum->setText(QString("Question %1 of %2").arg(QuestionIndex + 1).arg(count));

  btnRight->show();
  // In item-review mode Back shows only when an earlier question is incomplete. Example: at index
  // 4 with only question 2 incomplete, Back shows and leads to 2.
  if (EntryMode == 1) {
    bool earlier = false;
    for (int32_t i = 0; i < QuestionIndex && !earlier; ++i) earlier = IsIncomplete(*QuestionList[size_t(i)]);
    btnLeft->setVisible(earlier);
  } else {
    btnLeft->setVisible(QuestionIndex > 0);
  }

  // Tag follows the record's mark; the glyph changes only when Tag has to.
  if (current.Marked) {
    if (btnMark->Tag != 0) {
      btnMark->Tag = 0;
      btnMark->SetGlyph(btnMarkclosed->Glyph());
    }
  } else if (btnMark->Tag != 1) {
    btnMark->Tag = 1;
    btnMark->SetGlyph(btnMarkOpen->Glyph());
  }
  // The record takes the id of the question actually shown.
  current.QuestionId = Id;

  if (QuestionType == qtSimulation) {
    QApplication::processEvents();
    const std::string file = WriteQuestionFile(Graphic);
    BmTesting1->SetFileName(file);
    BmTesting1->SetQuestionType(3);
    ClearAnswers();
    // The testing control fills the lower area while the scroll box shrinks to a 58-pixel strip
    // above it; with a 20-pixel title at 8, the question starts at 27.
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
        // Each answer text becomes a numbered step followed by a blank entry: NumAnswer 2 gives
        // four entries.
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
  // An empty title is replaced by the window title.
  SetWrappedText(Title, QTitle.empty() ? ToAnsi(windowTitle()) : QTitle, 535);
  Question->move(Question->x(), Title->y() + Title->height() + 7);
  SetWrappedText(Question, QText, 535);

  int32_t top = Question->y() + Question->height() + 7;
  // Earlier choices are ticked only for a question both seen and answered.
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
      // For multiple choice bit i-1 ticks row i, and rows above 31 are never ticked: Given 5 ticks
      // rows A and C. A single choice ticks only row Given.
      const bool checked = given && (multi ? i <= 31 && ((current.Given >> (i - 1)) & 1) != 0 : current.Given == i);
      AddAnswer(Testing->GetAnswerText(i), multi, i == 1 ? top : nextTop(), true, checked);
    }
  }
  const int32_t bottom = AnswerRowCount > 0 ? nextTop() : top;
  // At least 381 high, the box's own height, so a short question still fills the box.
  TestScrollBox->widget()->resize(605, std::max(bottom, 381));

  if (!Graphic.empty()) {
    // The move guard keeps Next and Previous out while the file is written.
    const bool wasMoving = MovingQuestion;
    MovingQuestion = true;
    btnExhibit->show();
    const std::string file = WriteQuestionFile(Graphic);
    if (ExibitForm) ExibitForm->GIFImage1->SetFileName(file);
    // The earlier value is restored, so a question drawn during a move leaves that move's guard
    // set.
    MovingQuestion = wasMoving;
  } else {
    btnExhibit->hide();
  }
}

void TForm1::ClearAnswers() {
  // Rows are hidden, not freed, and reused by later questions.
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
  if (QuestionList.empty() || !Testing) return;
  QuestionAnswer &q = *QuestionList[static_cast<size_t>(QuestionIndex)];
  const TestQuestionInfo &info = Testing->QuestionInfo;
  // Every question passed through is marked seen, simulations included.
  q.Seen = kSet;
  // Read from the test's current question, so this must run before the test moves on.
  q.Title = info.Title;
  q.QuestionType = info.QuestionType;
  q.NumAnswer = info.NumAnswer;
  auto checked = [this](int32_t row) {
    return row < AnswerRowCount && AnswerRows[static_cast<size_t>(row)]->GetChecked();
  };
  switch (q.QuestionType) {
    case qtTrueFalse:
      // No tick leaves a true/false question unanswered, even if it was answered before.
      q.Answered = 0;
      if (checked(0)) {
        q.Answered = kSet;
        q.Given = 0;
      } else if (checked(1)) {
        q.Answered = kSet;
        q.Given = 1;
      }
      q.Key = KeyFor(qtTrueFalse, Testing->GetCorrectAnswer());
      break;
    case qtSingleChoice:
      q.Key = KeyFor(qtSingleChoice, Testing->GetCorrectAnswer());
      // The first ticked row counts, 1-based; with no tick Given keeps its old value but the
      // question is unanswered.
      q.Answered = 0;
      for (int32_t i = 1; i <= q.NumAnswer; ++i) {
        if (checked(i - 1)) {
          q.Answered = kSet;
          q.Given = i;
          break;
        }
      }
      break;
    case qtMultipleChoice: {
      q.Key = KeyFor(qtMultipleChoice, Testing->GetCorrectAnswer());
      uint32_t mask = 0;
      // Built from the highest row down, shifting after each row but the first. Example: three
      // rows with A and C ticked give 1, then 2, then 4, then 5.
      for (int32_t i = std::min(q.NumAnswer, 31); i >= 1; --i) {
        if (checked(i - 1)) mask |= 1;
        if (i != 1) mask <<= 1;
      }
      // Clearing every box leaves an earlier answer standing.
      if (mask != 0) {
        q.Answered = kSet;
        q.Given = static_cast<int32_t>(mask);
      }
      break;
    }
    default: break;  // simulations are answered by the testing control
  }
  // A multiple choice is right only when the whole mask equals the key.
  if (q.Answered) q.Correct = q.Given == q.Key ? kSet : 0;
  if (!ClosedBook && q.Answered) {
    // Open-book feedback: the right or wrong picture, or an empty image when none is loaded.
    const std::unique_ptr<std::string> &picture = q.Correct ? RightPicture : WrongPicture;
    if (InfoForm) InfoForm->ShowImage(picture ? *picture : std::string());
  }
}

void TForm1::TestSimulationAnswered(bool Right) {
  if (Screen != scTestQuestion || QuestionList.empty()) return;
  QuestionAnswer &q = *QuestionList[static_cast<size_t>(QuestionIndex)];
  q.Answered = kSet;
  // Right gives 0 against key 0; btnRightClick then marks the question seen and scores it.
  q.Given = Right ? 0 : 1;
  q.Key = 0;
  btnRightClick();
}

// ---- Moving and marking ---------------------------------------------------------

void TForm1::btnRightClick() {
  // MovingQuestion ignores a second move while one runs or while a question's file is written.
  if (Screen != scTestQuestion || QuestionList.empty() || MovingQuestion) return;
  MovingQuestion = true;
  RecordAnswer();
  const int32_t count = static_cast<int32_t>(QuestionList.size());
  ++QuestionIndex;
  // Item-review mode skips complete questions.
  if (EntryMode == 1) {
    while (QuestionIndex < count && !IsIncomplete(*QuestionList[size_t(QuestionIndex)])) ++QuestionIndex;
  }
  // Past the end, the index returns to the last question and the test goes to item review: with 10
  // questions, index 9 becomes 10, then 9 again.
  if (QuestionIndex >= count) {
    QuestionIndex = count - 1;
    SetScreen(scItemReview);
  }
  // After the switch to item review the question event is unbound: this
  // only moves the test's current question.
  if (Testing && !QuestionList.empty()) Testing->GoToTestQuestion(QuestionList[size_t(QuestionIndex)]->Num);
  MovingQuestion = false;
}

void TForm1::btnLeftClick() {
  if (Screen != scTestQuestion || QuestionList.empty() || MovingQuestion) return;
  MovingQuestion = true;
  RecordAnswer();
  if (EntryMode == 1) {
    // Back to the nearest earlier question still incomplete (the button
    // shows only when there is one).
    int32_t i = QuestionIndex - 1;
    while (i >= 0 && !IsIncomplete(*QuestionList[size_t(i)])) --i;
    // When no earlier question is incomplete, the index stays.
    if (i >= 0) QuestionIndex = i;
  } else if (QuestionIndex > 0) {
    --QuestionIndex;
  }
  if (Testing) Testing->GoToTestQuestion(QuestionList[size_t(QuestionIndex)]->Num);
  MovingQuestion = false;
}

void TForm1::btnItemReviewClick() {
  if (Screen != scTestQuestion || MovingQuestion) return;
  MovingQuestion = true;
  // The current answer is recorded before the review screen reads the list.
  RecordAnswer();
  SetScreen(scItemReview);
  MovingQuestion = false;
}

void TForm1::btnMarkClick() {
  if (Screen != scTestQuestion || QuestionList.empty()) return;
  QuestionAnswer &q = *QuestionList[static_cast<size_t>(QuestionIndex)];
  // Tag 0 means marked, so a click flips both the glyph and the record.
  btnMark->Tag ^= 1;
  if (btnMark->Tag == 0) {
    btnMark->SetGlyph(btnMarkclosed->Glyph());
    q.Marked = kSet;
  } else {
    btnMark->SetGlyph(btnMarkOpen->Glyph());
    q.Marked = 0;
  }
}

// ---- Countdown ------------------------------------------------------------------

void TForm1::Timer2Timer() {
  // The limit is read again on each tick. Example: limit 0.0625 and 0.05 days elapsed shows
  // 00:18:00.
  const double limit = LimitDays(TimeLimit);
  const double elapsed = Now() - TestStart;
  if (elapsed > limit) {
    Timer2->stop();
    // Only the timer stops and a message shows; the clock keeps its last value and nothing is
    // recorded here.
    MessagePopup->ShowText("Time is up!");
    return;
  }
  lblTime->setText(QString::fromStdString(FormatSpan(limit - elapsed)));
}

// ---- Hints, references, exhibits, report ----------------------------------------

void TForm1::btnHintClick() {
  // Each of these buttons toggles its window and does nothing when the window was not created.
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
  // The picture is reloaded only when its path has changed.
  if (ReportPopup->GIFImage1->FileName() != picture) ReportPopup->GIFImage1->SetFileName(picture);
  const int32_t count = static_cast<int32_t>(QuestionList.size());
  // Only a new test counts the questions after the current one. Example: 10 questions at index 3
  // with 2 right report 6 remaining, 2 right and 8 others, unanswered included.
  const int32_t remaining = EntryMode == 0 ? std::max(0, count - QuestionIndex - 1) : 0;
  const int32_t right = static_cast<int32_t>(
      std::count_if(QuestionList.begin(), QuestionList.end(), [](const auto &q) { return q->Correct != 0; }));
  ReportPopup->ShowReport(remaining, right, count - right, PercentFrom(count, right));
}

}  // namespace kestrel::player
