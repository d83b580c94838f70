// After a test: the item review (9), the score report (10) with its bars and
// grade, leaving a test (btnMain) with the keep-for-later question, the
// continue-saved-test screen (11), and storing the answers block and the
// closed-book scores.
#include <QApplication>
#include <QListWidget>
#include <QPainter>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>

#include "Codec.h"
#include "MessageService.h"
#include "Messages.h"
#include "uTAssignment.h"
#include "uTTestSession.h"
#include "uTTesting.h"
#include "controls/VclControls.h"
#include "dialogs/bookmark.h"
#include "logic/uPercentage.h"
#include "screens/ScreenControls.h"
#include "screens/uLantern.h"

namespace kestrel::player {

namespace {

using namespace kestrel::db;

// Row flags of the item review, kept with each row.
enum ReviewFlag : uint8_t {
  // Bit flags, ORed together for each row in EnterItemReview and stored under kFlagsRole; each row
  // carries exactly one of rfCorrect or rfNotCorrect.
  rfIncomplete = 1,
  rfCorrect = 2,
  rfNotCorrect = 4,
  rfOpenBook = 16,
  rfMarked = 32,
};
// A custom item role above Qt::UserRole that holds a row's flags; ReviewDelegate::paint reads it
// back with toInt.
constexpr int kFlagsRole = Qt::UserRole + 1;
// Side of each square review picture in pixels; the delegate moves x on by this plus 2 for each
// picture slot.
constexpr int kImageSize = 12;

// Base colour of the review list, put into its palette so the delegate's unselected fill uses it.
const QColor kBoxColour(99, 82, 99);  // 40063587

// The review list's two pictures: a yellow tick and a dark red dot.
QPixmap ReviewImage(int index) {
  // Index 0 draws the yellow tick and any other index draws the dot; the pixmap starts
  // transparent, so only the strokes show over the row's fill.
  QPixmap pixmap(kImageSize, kImageSize);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  if (index == 0) {
    p.setPen(QPen(QColor(255, 221, 0), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(1.5, 6.5), QPointF(4.5, 9.5), QPointF(10.5, 2.5)}));
  } else {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(128, 0, 0));
    p.drawEllipse(QRectF(2, 2, 8, 8));
  }
  return pixmap;
}

// Draws the review rows as the list's owner: the mark, the open-book
// wrong-answer tick, the text.
class ReviewDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // Both picture slots are reserved whether or not they are drawn, so the text starts at x = 1 + 2
  // × (12 + 2) = 29 pixels in every row and the answers line up.
  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    const QRect rect = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    painter->fillRect(rect, selected ? option.palette.highlight() : option.palette.base());
    const int flags = index.data(kFlagsRole).toInt();
    // Built on the first paint and shared by every row and later paint, since the two pictures
    // never change.
    static const QPixmap tick = ReviewImage(0), dot = ReviewImage(1);
    int x = 1;
    if (flags & rfMarked) painter->drawPixmap(rect.left() + x, rect.top() + 2, dot);
    x += kImageSize + 2;
    // The tick needs open book, wrong and not incomplete: flags rfNotCorrect|rfOpenBook (20) draw
    // it, while adding rfIncomplete (21) or taking away rfOpenBook (4) does not.
    if ((flags & rfOpenBook) && (flags & rfNotCorrect) && !(flags & rfIncomplete))
      painter->drawPixmap(rect.left() + x, rect.top() + 2, tick);
    x += kImageSize + 2;
    painter->setFont(option.font);
    painter->setPen(selected ? option.palette.highlightedText().color() : option.palette.text().color());
    painter->drawText(QRect(rect.left() + x, rect.top(), rect.width() - x, rect.height()),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, index.data().toString());
  }

  // A fixed 129 × 16 cell, the same as the list's grid of 518 / 4 = 129 wide and 16 high.
  QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return {129, 16}; }
};

// A rectangle or line of the score chart.
class ChartShape : public QWidget {
 public:
  // Passes mouse events through to what lies under the chart and starts hidden until
  // EnterScoreReport places it; an invalid fill such as QColor() paints only the frame.
  ChartShape(QWidget *parent, const char *name, QColor fill, bool framed) : QWidget(parent), fill_(fill), framed_(framed) {
    setObjectName(name);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    if (fill_.isValid()) p.fillRect(rect(), fill_);
    if (framed_) {
      p.setPen(Qt::black);
      // Adjusted by -1 so that the right and bottom edges of the frame fall inside the widget's
      // own rectangle.
      p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
  }

 private:
  QColor fill_;
  bool framed_;
};

// White text on a transparent background, sized to its first text and hidden; labels made with
// empty text are sized again after setText in EnterScoreReport.
QLabel *ChartLabel(QWidget *parent, const char *name, const char *text, int pixels) {
  auto *l = new QLabel(text, parent);
  l->setObjectName(name);
  l->setFont(PixelFont("MS Sans Serif", pixels));
  l->setStyleSheet("color: white; background: transparent;");
  l->adjustSize();
  l->hide();
  return l;
}

}  // namespace

// ---- Controls -----------------------------------------------------------------

void TForm1::CreateResultControls() {
  // Screen 9.
  ItemReviewListBox = new QListWidget(this);
  ItemReviewListBox->setObjectName("ItemReviewListBox");
  ItemReviewListBox->setGeometry(62, 134, 518, 265);
  ItemReviewListBox->setFrameShape(QFrame::NoFrame);
  ItemReviewListBox->setFont(PixelFont("MS Sans Serif", 13));
  // Four columns of rows 16 pixels high, filled top to bottom.
  ItemReviewListBox->setFlow(QListView::TopToBottom);
  ItemReviewListBox->setWrapping(true);
  ItemReviewListBox->setResizeMode(QListView::Adjust);
  ItemReviewListBox->setUniformItemSizes(true);
  // Cells of 518 / 4 = 129 pixels put four columns across the list; with top-to-bottom flow and
  // wrapping, a height of 265 holds 16 rows of 16 pixels before the next column begins.
  ItemReviewListBox->setGridSize(QSize(518 / 4, 16));
  ItemReviewListBox->setItemDelegate(new ReviewDelegate(ItemReviewListBox));
  QPalette palette = ItemReviewListBox->palette();
  palette.setColor(QPalette::Base, kBoxColour);
  palette.setColor(QPalette::Text, Qt::white);
  palette.setColor(QPalette::Highlight, QColor(0, 0, 128));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  ItemReviewListBox->setPalette(palette);
  ItemReviewListBox->hide();
  // A single click copies the row's number into the spin box, and a double click goes to
  // btnReviewClick, which reads the question number from that spin box.
  connect(ItemReviewListBox, &QListWidget::itemClicked, this, [this] { ItemReviewListBoxClick(); });
  connect(ItemReviewListBox, &QListWidget::itemDoubleClicked, this, [this] { btnReviewClick(); });

  edtReviewItem = new QSpinBox(this);
  edtReviewItem->setObjectName("edtReviewItem");
  edtReviewItem->setGeometry(544, 430, 45, 30);
  edtReviewItem->setFont(PixelFont("MS Sans Serif", 16));
  // Question numbers are 1-based; the maximum is set for each test in EnterItemReview.
  edtReviewItem->setMinimum(1);
  edtReviewItem->hide();
  btnReviewIncomplete = MakeButton(this, "btnReviewIncomplete", "Review Incomplete", 55, 428, 162, 35);
  btnRevEnd = MakeButton(this, "btnRevEnd", "Finish", 244, 428, 132, 35);
  btnReview = MakeButton(this, "btnReview", "Review Item", 407, 428, 132, 35);
  connect(btnReviewIncomplete, &QAbstractButton::clicked, this, [this] { btnReviewIncompleteClick(); });
  connect(btnRevEnd, &QAbstractButton::clicked, this, [this] { btnRevEndClick(); });
  connect(btnReview, &QAbstractButton::clicked, this, [this] { btnReviewClick(); });

  // Screen 10.
  ScoreBorder = new ChartShape(this, "ScoreBorder", QColor(), true);
  ScoreBorder->resize(543, 77);
  RequiredScore = ChartLabel(this, "RequiredScore", "Required Score:", 10);
  YourScore = ChartLabel(this, "YourScore", "Your Score:", 10);
  YourScore->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  YourScore->resize(77, YourScore->height());
  RequiredScore->resize(std::max(RequiredScore->width(), 80), RequiredScore->height());
  BarBorder = new ChartShape(this, "BarBorder", QColor(), true);
  BarBorder->resize(435, 51);
  // Nine black lines, named Shape1 to Shape9, split the bar into tenths once they are placed.
  for (int k = 0; k < 9; ++k) {
    const std::string name = "Shape" + std::to_string(k + 1);
    ScoreTicks[k] = new ChartShape(this, name.c_str(), Qt::black, false);
    ScoreTicks[k]->resize(1, 51);
  }
  RequiredScoreBar = new ChartShape(this, "RequiredScoreBar", QColor(123, 198, 206), true);
  YourScoreBar = new ChartShape(this, "YourScoreBar", QColor(148, 140, 181), true);
  NoWay = ChartLabel(this, "NoWay", "0", 11);
  HalfWay = ChartLabel(this, "HalfWay", "500", 11);
  AllWay = ChartLabel(this, "AllWay", "1000", 11);
  PassingScore = ChartLabel(this, "PassingScore", "", 11);
  YourScoreTotal = ChartLabel(this, "YourScoreTotal", "", 11);
  Grade = ChartLabel(this, "Grade", "", 11);
  btnPrintStudyGuide = MakeButton(this, "btnPrintStudyGuide", "Print Study Guide", 112, 340, 162, 35);
  btnPrintCertificate = MakeButton(this, "btnPrintCertificate", "Print Certificate", 364, 340, 162, 35);
  connect(btnPrintStudyGuide, &QAbstractButton::clicked, this, [this] { btnPrintStudyGuideClick(); });
  connect(btnPrintCertificate, &QAbstractButton::clicked, this, [this] { btnPrintCertificateClick(); });

  // Screen 11.
  btnYes = MakeButton(this, "btnYes", "Yes", 161, 150, 87, 39);
  btnNo = MakeButton(this, "btnNo", "Start a New Test", 276, 150, 202, 39);
  // Both buttons share ContinueTestClick, which tells them apart by comparing the sender pointer.
  connect(btnYes, &QAbstractButton::clicked, this, [this] { ContinueTestClick(btnYes); });
  connect(btnNo, &QAbstractButton::clicked, this, [this] { ContinueTestClick(btnNo); });
}

// ---- Screen 9 -------------------------------------------------------------------

void TForm1::EnterItemReview() {
  Screen = scItemReview;
  // With no questions there is nothing to review: the test ends and the movie page comes back
  // without the list being built.
  if (QuestionList.empty()) {
    ShowMessage("This test has no questions.");
    TestInProgress = false;
    SetScreen(scMoviePage);
    return;
  }
  ShowScreenBackground(Screen);
  const int32_t count = static_cast<int32_t>(QuestionList.size());
  btnReviewIncomplete->show();
  btnRevEnd->show();
  btnReview->show();
  edtReviewItem->setMaximum(count);
  edtReviewItem->setValue(1);
  edtReviewItem->show();
  ItemReviewListBox->setGeometry(62, 134, 518, 265);
  ItemReviewListBox->clear();
  ItemReviewListBox->show();
  // Lets the cleared list and the shown buttons paint before the rows are added one by one.
  QApplication::processEvents();
  for (int32_t i = 0; i < count; ++i) {
    const QuestionAnswer &q = *QuestionList[static_cast<size_t>(i)];
    std::string text = std::to_string(i + 1) + ": ";
    // Pads numbers 1 to 9 with two spaces so their answers start close to those of two-digit
    // numbers, as in "3:   " against "12: ".
    if (i < 9) text += "  ";
    const std::string answer = ReviewAnswerText(q);
    text += answer;
    int flags = q.Correct ? rfCorrect : rfNotCorrect;
    if (q.Marked) flags |= rfMarked;
    // A row counts as incomplete only when ReviewAnswerText gives exactly "Incomplete", and such a
    // row never gets the tick.
    if (answer == "Incomplete") flags |= rfIncomplete;
    // Every row of an open-book test carries rfOpenBook, so closed-book rows never show the tick.
    if (!ClosedBook) flags |= rfOpenBook;
    auto *item = new QListWidgetItem(FromAnsi(text), ItemReviewListBox);
    item->setData(kFlagsRole, flags);
  }
}

void TForm1::LeaveItemReview() {
  for (QWidget *w : std::initializer_list<QWidget *>{btnReviewIncomplete, btnRevEnd, btnReview, edtReviewItem,
                                                     ItemReviewListBox})
    w->hide();
}

void TForm1::ItemReviewListBoxClick() {
  // currentRow is -1 when nothing is selected; the spin box is 1-based, so row 0 becomes question
  // 1.
  if (ItemReviewListBox->currentRow() >= 0) edtReviewItem->setValue(ItemReviewListBox->currentRow() + 1);
}

void TForm1::btnReviewClick() {
  const int32_t count = static_cast<int32_t>(QuestionList.size());
  if (count == 0) return;
  EntryMode = 3;
  // The typed value is clamped into 1..count and written back: with 20 questions, 0 becomes 1 and
  // 25 becomes 20. QuestionIndex then takes it 0-based.
  const int32_t value = std::clamp(edtReviewItem->value(), 1, count);
  edtReviewItem->setValue(value);
  QuestionIndex = value - 1;
  SetScreen(scTestQuestion);
}

void TForm1::btnReviewIncompleteClick() {
  const int32_t open = Run.FirstIncomplete();
  // A negative result means no question is incomplete, and the review screen stays.
  if (open < 0) return;
  QuestionIndex = open;
  EntryMode = 1;
  SetScreen(scTestQuestion);
}

void TForm1::btnRevEndClick() { SetScreen(scScoreReport); }

// ---- Screen 10 ------------------------------------------------------------------

void TForm1::EnterScoreReport() {
  const int32_t right = Run.RightCount();
  const int32_t count = Run.Count();
  // Timer2 is stopped before anything else, so it cannot fire while the report is built or shown,
  // including on the empty-test path.
  Timer2->stop();
  Screen = scScoreReport;
  if (count == 0) {
    ShowMessage("This test has no questions.");
    TestInProgress = false;
    SetScreen(scMoviePage);
    return;
  }
  const TestScore result = ScoreTest(count, right, ClosedBook);
  ShowScreenBackground(Screen);
  btnPrintStudyGuide->show();
  // On each entry KeepTest is cleared and the run is saved as finished with index -1, before any
  // chart or preview.
  KeepTest = false;
  SaveTestResults(-1, true);

  // T is the chart's top. Every chart widget is placed relative to it, and the bars and ticks are
  // also placed relative to BarBorder's x.
  const int T = 150;
  ScoreBorder->move(40, T);
  ScoreBorder->show();
  RequiredScore->move(50, T + 11);
  YourScore->move(50, T + 39);
  BarBorder->move(134, T + 8);
  const int W = BarBorder->width();
  for (QWidget *w : std::initializer_list<QWidget *>{RequiredScore, YourScore, BarBorder}) w->show();
  for (int k = 1; k <= 9; ++k) {
    // Tick k sits at k tenths of the bar width, rounded half to even: with W = 435, tick 1 at 43.5
    // goes to 44 and tick 3 at 130.5 goes to 130.
    ScoreTicks[k - 1]->move(BarBorder->x() + RoundHalfEven(static_cast<long double>(W) * 0.1L * k), BarBorder->y());
    ScoreTicks[k - 1]->show();
  }
  // Sizes a label to its text, then centres it on x by half its width; HalfWay centres on 134 +
  // 435 / 2 = 351.
  const auto centreUnder = [](QLabel *label, int x, int top) {
    label->adjustSize();
    label->move(x - label->width() / 2, top);
    label->show();
  };
  centreUnder(HalfWay, BarBorder->x() + W / 2, T + 60);
  centreUnder(AllWay, BarBorder->x() + W, T + 60);
  centreUnder(NoWay, BarBorder->x(), T + 60);
  // Both bar widths come from ScaleBar, given the percentage, the question count and W. The
  // required bar sits 7 pixels into the border and yours at T + 41, and both are 11 pixels high.
  RequiredScoreBar->setGeometry(BarBorder->x(), BarBorder->y() + 7, ScaleBar(result.PassingPercent, count, W), 11);
  RequiredScoreBar->show();
  YourScoreBar->setGeometry(BarBorder->x(), T + 41, ScaleBar(result.Percent, count, W), 11);
  YourScoreBar->show();
  // The ticks over the bars.
  for (QWidget *tick : ScoreTicks) tick->raise();

  PassingScore->setText(QString("Passing Score: %1").arg(result.PassingScore));
  YourScoreTotal->setText(QString("Your Score: %1").arg(result.Score));
  Grade->setText(result.Passed ? "GRADE: PASS" : "GRADE: FAIL");
  PassingScore->move(174, T + 83);
  YourScoreTotal->move(290, T + 83);
  Grade->move(418, T + 83);
  for (QLabel *l : {PassingScore, YourScoreTotal, Grade}) {
    l->adjustSize();
    l->show();
  }
  // The certificate button shows only when ScoreTest grants a certificate, and LeaveScoreReport
  // hides it again.
  if (result.Certificate) btnPrintCertificate->show();
  btnMain->show();
}

void TForm1::LeaveScoreReport() {
  btnPrintCertificate->hide();
  for (QWidget *w : std::initializer_list<QWidget *>{ScoreBorder, RequiredScore, YourScore, BarBorder,
                                                     RequiredScoreBar, YourScoreBar, NoWay, HalfWay, AllWay,
                                                     PassingScore, YourScoreTotal, Grade, btnPrintStudyGuide, btnMain})
    w->hide();
  for (QWidget *tick : ScoreTicks) tick->hide();
  // Leaving the report always ends the test in progress, whichever screen comes next.
  TestInProgress = false;
}

void TForm1::btnPrintStudyGuideClick() { PreviewStudyGuide(); }

void TForm1::btnPrintCertificateClick() { PreviewCertificate(); }

// ---- Leaving a test ---------------------------------------------------------------

void TForm1::btnMainClick() {
  // From the challenge or score report the button simply returns to the movie page; on any other
  // screen but the test question it does nothing.
  switch (Screen) {
    case scChallenge:
    case scScoreReport: SetScreen(scMoviePage); break;
    case scTestQuestion:
      Timer2->stop();
      // Cleared before the modal box opens, so only the box's own choice can make it nonzero,
      // which means keep the test.
      BookmarkTest->SaveBookmark = 0;
      ShowModal(*BookmarkTest);
      KeepTest = BookmarkTest->SaveBookmark != 0;
      // The session ended while the question was asked: no answer came, and
      // the test is kept for the next run.
      if (SessionEnding) {
        KeepTest = true;
        return;
      }
      // A test that is not kept is saved as finished and ends here; a kept one stays in progress
      // as the movie page returns.
      if (!KeepTest) {
        SaveTestResults(-1, true);
        TestInProgress = false;
      }
      SetScreen(scMoviePage);
      break;
    default: break;
  }
}

// ---- Screen 11 ------------------------------------------------------------------

void TForm1::EnterResumePrompt() {
  Screen = scResumePrompt;
  ShowScreenBackground(Screen);
  btnYes->show();
  btnNo->show();
}

void TForm1::LeaveResumePrompt() {
  btnYes->hide();
  btnNo->hide();
}

void TForm1::ContinueTestClick(QObject *Sender) {
  uint8_t target;
  if (Sender == btnYes) {
    EntryMode = 2;
    target = scTestQuestion;
  } else {
    // Taken anew: the kept test is given up, so no later run resumes it.
    Run.Abandon();
    target = scTestType;
  }
  // Cleared on both paths, since the learner has now chosen either to resume the kept test or to
  // start a new one.
  KeepTest = false;
  SetScreen(target);
}

// ---- Storing the results ----------------------------------------------------------

void TForm1::SaveTestResults(int32_t Index, bool Finished) { Run.Save(UserId, Index, Finished); }

}  // namespace kestrel::player
