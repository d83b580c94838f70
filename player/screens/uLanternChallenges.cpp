// The challenge screen (3): a course's simulation questions practised in
// the testing control, with the challenge and steps lists, the hint and
// references, the right-answer picture and the coach-me movie.
#include <QApplication>
#include <QLabel>
#include <QScrollArea>

#include "Codec.h"
#include "MediaPlayer.h"
#include "MessageService.h"
#include "Messages.h"
#include "uTTesting.h"
#include "controls/EffectControls.h"
#include "controls/VclControls.h"
#include "controls/bmtest_TLB.h"
#include "controls/RowListBox.h"
#include "dialogs/uBuffering.h"
#include "dialogs/uChallengeIncorrect.h"
#include "dialogs/uHelpForm.h"
#include "dialogs/uInfoForm.h"
#include "dialogs/uhintform.h"
#include "panels/uChallenges.h"
#include "panels/uSteps.h"
#include "panels/udirectory.h"
#include "screens/uLantern.h"
#include "skins/uLoadSkins.h"

namespace kestrel::player {

namespace {

// The rows of the course directory, before the challenges' characters in
// the viewed marks.
int32_t DirectoryRows() { return Directory && Directory->ListBox1 ? Directory->ListBox1->Count() : 0; }

}  // namespace

// Called once to build the controls. The testing control starts parked at 1x1, the same geometry
// LeaveChallenge returns it to, and EnterChallenge gives it its real place. Both of its events go
// to handlers that branch on Screen, so this one control serves both the test-question screen and
// the challenge screen.
void TForm1::CreateChallengeControls() {
  BmTesting1 = new TBmTesting(this);
  BmTesting1->setObjectName("BmTesting1");
  BmTesting1->setGeometry(1, 1, 1, 1);
  BmTesting1->OnCorrect = [this](QObject *sender) { BmTesting1Correct(sender); };
  BmTesting1->OnIncorrect = [this](QObject *sender, int32_t frame) { BmTesting1Incorrect(sender, frame); };
  btnSteps = new TSpeedButton(this);
  btnSteps->setObjectName("btnSteps");
  btnSteps->setGeometry(256, 423, 51, 51);
  btnSteps->setToolTip("Steps");
  btnSteps->setVisible(false);
  connect(btnSteps, &QAbstractButton::clicked, this, [this] { btnStepsClick(btnSteps); });
  DockSteps = [] { Steps->Reposition(); };
  DockChallenges = [] { Challenges->Reposition(); };
}

// Only simulation questions become challenges. Each record keeps the test's own question number in
// Num: if questions 2, 5 and 9 are simulations, list row 1 holds Num 5, which ShowChallenge later
// passes to GoToTestQuestion.
void TForm1::BuildChallengeList() {
  if (!Testing || !Testing->IsOpen) {
    ShowMessage("Test not open");
    return;
  }
  // Making questions current must draw nothing.
  db::TQuestionEvent drawn = std::move(Testing->OnQuestion);
  Testing->OnQuestion = nullptr;
  const int32_t count = Testing->OpenInfo.NumTestQ;
  for (int32_t i = 1; i <= count; ++i) {
    // A question that cannot be made current is skipped; the walk goes on to the next number.
    if (Testing->GoToTestQuestion(i) != 0) continue;
    const db::TestQuestionInfo &q = Testing->QuestionInfo;
    if (q.QuestionType != db::qtSimulation) continue;
    auto rec = std::make_unique<QuestionAnswer>();
    rec->Num = i;
    rec->QuestionId = q.Id;
    rec->ProdId = Testing->OpenInfo.ProdId;
    rec->NumAnswer = q.NumAnswer;
    rec->Key = 0;
    rec->QuestionType = db::qtSimulation;
    rec->Title = q.Title;
    rec->Question = q.Question;
    rec->Graphic = q.Graphic;
    // The list row keeps a raw pointer while ChallengeList owns the record. Moving the unique_ptr
    // afterwards leaves the pointed-to record where it is.
    if (Challenges) Challenges->AddChallenge(rec->Title, rec.get(), 0);
    ChallengeList.push_back(std::move(rec));
  }
  // The handler is put back only after the loop, so the test screen draws its questions again from
  // here on.
  Testing->OnQuestion = std::move(drawn);
}

// Reached from a list click, an arrow or EnterChallenge. On another screen it only records the
// index and selection, and SetScreen's enter step calls back here with ChallengeIndex. Only that
// second call fills the steps, simulation, hint, references and layout.
void TForm1::ShowChallenge(int32_t Index) {
  if (!Challenges || Index < 0 || Index >= Challenges->Count()) return;  // no such challenge
  ClearAnswers();
  QApplication::processEvents();
  ChallengeIndex = Index;
  Challenges->ListBox1->SetItemIndex(Index);
  if (Screen != scChallenge) {
    SetScreen(scChallenge);  // its enter step shows the challenge
    return;
  }
  QuestionAnswer *rec = Challenges->GetChallenge(Index);
  PageName->SetCaption(rec->Title);

  if (Steps) Steps->Clear();
  Testing->GoToTestQuestion(rec->Num);
  const db::TestQuestionInfo q = Testing->QuestionInfo;
  // Each answer gives a "Step n: " row and then an empty spacer row, so three answers fill six
  // rows.
  for (int32_t s = 1; s <= q.NumAnswer; ++s) {
    if (Steps) {
      Steps->AddStep("Step " + std::to_string(s) + ": ", Testing->GetAnswerText(s));
      Steps->AddStep("", "");
    }
  }

  // The simulation file, written afresh from the question's stored one.
  BmTesting1->SetFileName(ChallengeFile(q.Graphic));
  BmTesting1->SetQuestionType(3);

  if (RefForm) RefForm->SetText(q.Ref);
  if (HintForm) HintForm->SetText(q.Hint);

  if (Steps) Steps->hide();
  btnSteps->show();

  // Text is wrapped to 535 pixels. The height is the larger of the wrapped height and one line, so
  // empty text still keeps one line.
  auto wrapped = [](QLabel *label, const std::string &text) {
    label->setText(FromAnsi(text));
    label->resize(535, std::max(label->heightForWidth(535), label->fontMetrics().height()));
  };
  wrapped(Title, q.Title);
  // The question starts one pixel above the title's bottom edge: a title at y 0 with height 20
  // puts it at y 19. The scroll content then ends 7 pixels below the question.
  Question->move(Question->x(), Title->y() + Title->height() - 1);
  wrapped(Question, q.Question);
  if (TestScrollBox->widget()) TestScrollBox->widget()->resize(605, Question->y() + Question->height() + 7);

  btnReference->setVisible(!q.Ref.empty());
  btnHint->setVisible(!q.Hint.empty());
  const int32_t count = Challenges->Count();
  lblQuestionNum->setText(QString("Question %1 of %2").arg(Index + 1).arg(count));
  // With four challenges and Index 3, the label reads "Question 4 of 4", the right arrow hides and
  // the left arrow shows.
  btnRight->setVisible(Index < count - 1);
  btnLeft->setVisible(Index > 0);
  QApplication::processEvents();
}

void TForm1::EnterChallenge() {
  Screen = scChallenge;
  ShowBackground(SkinBackgrounds.Challenge);
  // The arrows' challenge branch (their test-screen branch is the test's).
  if (!ChallengeArrowsBound) {
    ChallengeArrowsBound = true;
    connect(btnRight, &QAbstractButton::clicked, this, [this] {
      if (Screen == scChallenge) ChallengeArrow(1);
    });
    connect(btnLeft, &QAbstractButton::clicked, this, [this] {
      if (Screen == scChallenge) ChallengeArrow(-1);
    });
  }
  QApplication::processEvents();
  BmTesting1->setGeometry(10, 84, 619, 325);
  BmTesting1->show();
  BmTesting1->raise();
  TestScrollBox->setGeometry(10, 26, 621, 58);
  TestScrollBox->show();
  lblQuestionNum->show();
  btnMain->show();
  QApplication::processEvents();
  // Screen is already scChallenge here, so ShowChallenge fills the page instead of going back
  // through SetScreen.
  ShowChallenge(ChallengeIndex);
}

// The flag is cleared before the player is touched, so later calls return at once until another
// coach movie starts.
void TForm1::StopCoachMovie() {
  if (!CoachMoviePlaying) return;
  CoachMoviePlaying = false;
  if (MediaPlayer1) {
    MediaPlayer1->Notify = false;
    MediaPlayer1->Stop();
    MediaPlayer1->Close();
  }
  if (MoviePanel) MoviePanel->hide();
}

void TForm1::LeaveChallenge() {
  // A coach-me movie must not play on, or end, on another screen.
  StopCoachMovie();
  Image1->hide();
  TestScrollBox->hide();
  // The testing control is parked at 1x1 rather than hidden, as at creation.
  BmTesting1->setGeometry(1, 1, 1, 1);
  for (QWidget *w : std::initializer_list<QWidget *>{btnReference, btnHint, lblQuestionNum, btnLeft, btnRight, btnMain,
                                                     btnSteps})
    w->hide();
  for (QWidget *w : std::initializer_list<QWidget *>{Challenges, Directory, RefForm, HintForm, Steps})
    if (w) w->hide();
}

// On a challenge, a right answer shows the right-answer picture (an empty name when none is set)
// and marks the row viewed. It then selects the next row, wrapping to row 0 after the last (row 4
// of 5 goes to 0). The list click shows that challenge.
void TForm1::BmTesting1Correct(QObject *) {
  if (Screen == scTestQuestion) {
    TestSimulationAnswered(true);
    return;
  }
  if (Screen != scChallenge || !Challenges) return;
  if (InfoForm) InfoForm->ShowImage(RightPicture ? *RightPicture : std::string());
  int32_t row = Challenges->ListBox1->ItemIndex();
  // With no selected row (-1), the shown challenge's index is marked.
  if (row < 0) row = ChallengeIndex;
  Challenges->ListBox1->SetKind(row, lrViewed);
  SetChallengeMark(row, 1);
  Challenges->ListBox1->SetItemIndex(row + 1 < Challenges->Count() ? row + 1 : 0);
  Challenges->ListBox1Click();
}

void TForm1::BmTesting1Incorrect(QObject *, int32_t) {
  if (Screen == scTestQuestion) {
    TestSimulationAnswered(false);
    return;
  }
  if (Screen != scChallenge || !ChallengeIncorrect) return;
  // CoachMe is reset before the dialog so an earlier choice cannot start a movie. Screen is
  // checked again afterwards because it can change while the modal dialog runs.
  ChallengeIncorrect->CoachMe = false;
  ShowModal(*ChallengeIncorrect);
  if (!ChallengeIncorrect->CoachMe || Screen != scChallenge) return;
  QApplication::processEvents();
  MoviePanel->setGeometry(BmTesting1->x(), BmTesting1->y(), 619, 325);
  QApplication::processEvents();
  // Challenge index 0 plays "d1.avi" from the course's stream folder.
  MediaPlayer1->FileName = StreamDir + "d" + std::to_string(ChallengeIndex + 1) + ".avi";
  MediaPlayer1->SetDisplay(MoviePanel);
  // The panel shows before the movie opens: the video's window is made in
  // it then, and stays hidden in a panel that was hidden at that moment.
  ShowMoviePanel();
  QApplication::processEvents();
  try {
    MediaPlayer1->Open();
  } catch (const MediaError &e) {
    MoviePanel->hide();
    ShowMessage(e.what());  // the challenge stays on screen
    return;
  }
  // The playing flag is set only after a successful Open, so StopCoachMovie never stops or closes
  // a player that failed to open.
  CoachMoviePlaying = true;
  MediaPlayer1->Notify = true;
  MediaPlayer1->Play();
}

void TForm1::CoachMovieEnded() {
  CoachMoviePlaying = false;
  if (MoviePanel) MoviePanel->hide();
  if (BufferingForm && BufferingForm->isVisible()) BufferingForm->hide();
}

void TForm1::btnStepsClick(QObject *) {
  if (!Steps) return;
  // Visibility is toggled first, then the panel handles the click itself.
  Steps->setVisible(!Steps->isVisible());
  Steps->btnStepsClick();
}

void TForm1::ChallengeArrow(int32_t Step) {
  if (Screen != scChallenge || !Challenges) return;
  // Any coach movie stops first. An out-of-range step, such as -1 from the first challenge, is
  // then ignored and the movie stays stopped.
  StopCoachMovie();
  const int32_t target = ChallengeIndex + Step;
  if (target < 0 || target >= Challenges->Count()) return;
  Challenges->ListBox1->SetItemIndex(target);
  Challenges->ListBox1Click();
}

// Challenge marks are stored after the directory's: with 12 directory rows, challenge row 2 uses
// position 14. On a false result from SetMark, the row is redrawn from the stored viewed state and
// false is returned. A negative Row or a true result from SetMark returns true without redrawing.
bool TForm1::SetChallengeMark(int32_t Row, int32_t Kind) {
  const size_t position = static_cast<size_t>(DirectoryRows() + Row);
  if (Row < 0 || Progress.SetMark(position, Kind)) return true;
  if (Challenges) Challenges->ListBox1->SetKind(Row, Progress.Viewed(position));
  return false;
}

}  // namespace kestrel::player
