// The movie page (screen 2): the chapter bar of the current page, its
// buttons' clips played one after the other, the VCR buttons, the viewed
// marks, and the media player's notice handler for every screen.
#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <algorithm>
#include <string>

#include "Codec.h"
#include "MediaPlayer.h"
#include "Messages.h"
#include "uTAssignment.h"
#include "uTGlossary.h"
#include "uTIndex.h"
#include "uTTestSession.h"
#include "uTUser.h"
#include "controls/ChapterBarX_TLB.h"
#include "controls/EffectControls.h"
#include "controls/VclControls.h"
#include "controls/RowListBox.h"
#include "dialogs/uBuffering.h"
#include "dialogs/uMessagePopup.h"
#include "dialogs/uMoviesDone.h"
#include "panels/uChallenges.h"
#include "panels/uGlossary.h"
#include "panels/uGlossaryScreen.h"
#include "panels/udirectory.h"
#include "screens/uLantern.h"
#include "skins/uLoadSkins.h"

namespace kestrel::player {

namespace {

constexpr int32_t kClipTypeSmall = 257;

}  // namespace

void TForm1::CreateMovieControls() {
  PageName = new TLabelEffect(this);
  PageName->setObjectName("PageName");
  PageName->setGeometry(105, 351, 270, 25);
  QFont font("MS Sans Serif");
  font.setPixelSize(17);
  PageName->setFont(font);
  PageName->SetFontColor(Qt::white);
  PageName->Alignment = Qt::AlignLeft | Qt::AlignVCenter;
  PageName->hide();

  struct VcrSpec {
    TSpeedButton **button;
    const char *name;
    int left;
    const char *hint;
  };
  const VcrSpec vcr[] = {{&BtnPlay, "BtnPlay", 450, "Play"},
                         {&btnPause, "btnPause", 490, "Pause"},
                         {&btnStop, "btnStop", 529, "Stop"}};
  for (const VcrSpec &v : vcr) {
    auto *b = new TSpeedButton(this);
    b->setObjectName(v.name);
    b->setGeometry(v.left, 342, 32, 27);
    b->setToolTip(v.hint);
    b->hide();
    connect(b, &QAbstractButton::clicked, this, [this, b] { VCRClick(b); });
    *v.button = b;
  }

  // The chapter bar, parked until the page shows it.
  CBX = new TChapterBarX(this);
  CBX->setObjectName("CBX");
  CBX->SetStretchBackground(true);
  CBX->SetTopMargin(0);
  CBX->SetArrowLeftMargin(-8);
  CBX->setGeometry(1, 1, 1, 1);
  CBX->SetVisible(false);
  CBX->OnActiveButtonChanged = [this](QObject *s, int32_t i) { CBXActiveButtonChanged(s, i); };
  CBX->OnMovePointer = [this](QObject *s, int32_t l, int32_t t) { CBXMovePointer(s, l, t); };
  Image1 = new TGIFImage(CBX);
  Image1->setObjectName("Image1");
  Image1->AutoSize = true;
  Image1->hide();

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(100);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });

}

void TForm1::ShowMoviePanel() {
  MoviePanel->show();
  MoviePanel->raise();
}

void TForm1::BindMediaPlayer() {
  if (!MediaPlayer1) return;
  MediaPlayer1->OnNotify = [this](TMediaPlayer &sender) { MediaPlayer1Notify(sender); };
  if (MoviePanel) MediaPlayer1->SetDisplay(MoviePanel);
}

// ---- Entering and leaving -----------------------------------------------------

void TForm1::ForgetCourseLists() {
  // The course watched so far keeps its marks and ends its session; the
  // lists are built again for the new one.
  Progress.LeaveCourse();
  ChallengesListed = false;
  GlossaryListed = false;
  ChallengeList.clear();
  CurrentPage = 1;
  CurrentButton = 1;
}

void TForm1::EnterMoviePage() {
  Screen = scMoviePage;
  // The directory window is made after the main window: its rows lead here.
  Directory->OnGoToPageButton = [this](int32_t p, int32_t b) { GoToPageButton(p, b); };
  Directory->OnButtonMark = [this](int32_t i, int32_t m) {
    if (i >= 0 && i < CBX->LinesVisible()) CBX->SetButtonMark(i, m);
  };
  if (BookmarksLoaded && Progress.ListedCourseId != CourseId) ForgetCourseLists();

  // 2, 3. The run's training session, opened on the first entry; the
  // learner is in training on every entry.
  if (!Progress.OpenSession(UserId, CourseId)) MessagePopup->ShowText("User is not assigned to the course");
  Progress.SetInTraining(UserId);
  // 4, 5. The challenge list and the glossary, once per course.
  if (!ChallengesListed) {
    BuildChallengeList();
    ChallengesListed = true;
  }
  if (!GlossaryListed) {
    if (Glossary) Glossary->ListTerms();
    GlossaryListed = true;
  }
  // 6. The directory and the viewed marks, shown as check marks in it and
  // in the challenge list.
  if (!BookmarksLoaded) {
    BuildDirectory();
    const size_t rows = static_cast<size_t>(Directory->RowCount());
    if (!Progress.LoadMarks(UserId, CourseId, rows, ChallengeList.size()))
      ShowMessage("User is not assigned to the course");
    for (size_t i = 0; i < rows; ++i) {
      if (!Directory->IsPageRow(static_cast<int>(i))) Directory->SetMark(static_cast<int>(i), Progress.Viewed(i));
    }
    ShowChallengeMarks();
  }
  // 7. The page's background and its small window buttons.
  ShowBackground(SkinBackgrounds.MoviePage);
  AboutField->hide();
  MinimizeField->hide();
  Exitfield->hide();
  btnHelp2->show();
  btnMinimize2->show();
  btnClose2->show();
  // 8, 9. The current button's row in the directory, and the chapter bar
  // with the current page's buttons and their marks.
  Directory->SetSelectedRow(CurrentRow());
  FillChapterBar();
  CBX->setGeometry(MovieButtonCords.x, MovieButtonCords.y, MovieButtonCords.width, MovieButtonCords.height);
  CBX->SetVisible(true);
  // 10. The page's title and the page's buttons.
  PageName->SetCaption(Index ? Index->GetPage(CurrentPage) : std::string());
  PageName->show();
  for (TSpeedButton *b : {DirectoryField, ChallengeField, TestField, SearchField, InteractField, BtnPlay, btnPause, btnStop})
    b->show();
  // 11. This assignment must not play: the handler is away while it is made.
  auto handler = std::move(CBX->OnActiveButtonChanged);
  CBX->OnActiveButtonChanged = nullptr;
  CBX->SetActiveButton(CurrentButton - 1);
  CBX->OnActiveButtonChanged = std::move(handler);
  // 12. The first clip of the current button plays once the page shows.
  CurrentClip = 0;
  Timer1->start();
}

void TForm1::LeaveMoviePage() {
  Timer1->stop();
  ++emptyButtonPlay_;
  if (Directory && Directory->isVisible()) Directory->hide();
  if (Challenges && Challenges->isVisible()) Challenges->hide();
  if (GlossaryForm && GlossaryForm->isVisible()) GlossaryForm->hide();
  if (GlossaryScreen) GlossaryScreen->hide();
  // The training-complete box is not modal, and its buttons act on this
  // page: it goes with the page instead of staying over the next screen.
  if (MoviesDone && MoviesDone->isVisible()) MoviesDone->hide();
  btnHelp2->hide();
  btnMinimize2->hide();
  btnClose2->hide();
  AboutField->show();
  MinimizeField->show();
  Exitfield->show();
  PageName->hide();
  for (TSpeedButton *b : {DirectoryField, ChallengeField, TestField, SearchField, InteractField, BtnPlay, btnPause, btnStop})
    b->hide();
  if (MovieFrame) MovieFrame->hide();
  CBX->SetVisible(false);
  CBX->setGeometry(1, 1, 1, 1);
  MediaPlayer1->Notify = false;
  MediaPlayer1->Stop();
  MediaPlayer1->Close();
  if (MoviePanel) {
    MoviePanel->hide();
    MoviePanel->setGeometry(1, 1, 1, 1);
  }
  MoviePlaying = false;
  if (BufferingForm && BufferingForm->isVisible()) BufferingForm->hide();
}

// ---- The directory and the chapter bar ---------------------------------------------

void TForm1::ShowChallengeMarks() {
  // The challenge list's rows follow the directory's characters.
  TSpecialListBox *list = Challenges ? Challenges->ListBox1 : nullptr;
  if (!list) return;
  const size_t rows = static_cast<size_t>(Directory->RowCount());
  for (int j = 0; j < list->Count() && static_cast<size_t>(j) < ChallengeList.size(); ++j)
    list->SetKind(j, Progress.Viewed(rows + static_cast<size_t>(j)));
}

void TForm1::BuildDirectory() {
  Directory->Clear();
  if (!Index) return;
  for (int32_t p = 1; p <= Index->PageCount(); ++p) {
    const std::string page = Index->GetPage(p);
    Directory->AddPageRow(page, p);
    for (int32_t b = 1; b <= Index->ButtonCount(p); ++b) Directory->AddButtonRow(Index->GetButton(p, b), page, p, b);
  }
}

int32_t TForm1::RowsBeforePage(int32_t Page) const {
  int32_t rows = 0;
  if (!Index) return 0;
  for (int32_t p = 1; p < Page && p <= Index->PageCount(); ++p) rows += 1 + Index->ButtonCount(p);
  return rows;
}

int32_t TForm1::CurrentRow() const { return RowsBeforePage(CurrentPage) + CurrentButton; }

void TForm1::FillChapterBar() {
  CBX->SetLinesVisible(0);
  const bool page = Index && CurrentPage >= 1 && CurrentPage <= Index->PageCount();
  const int32_t buttons = page ? Index->ButtonCount(CurrentPage) : 0;
  // The bar holds a fixed number of buttons; a page with more shows those,
  // and the learner reaches the others through the directory, which lists
  // every button.
  const int32_t shown = std::min(buttons, TChapterBarX::kMaxButtons);
  const size_t pageRow = static_cast<size_t>(RowsBeforePage(CurrentPage));
  for (int32_t b = 1; b <= shown; ++b) {
    CBX->SetButtonCaption(b - 1, FromAnsi(Index->GetButton(CurrentPage, b)));
    CBX->SetButtonMark(b - 1, Progress.Viewed(pageRow + static_cast<size_t>(b)));
  }
  CBX->SetLinesVisible(shown);
  if (shown < buttons) {
    ShowMessage("The page \"" + Index->GetPage(CurrentPage) + "\" has " + std::to_string(buttons) +
                " chapter buttons, more than the chapter bar holds: the bar takes the first " + std::to_string(shown) +
                " and leaves out the other " + std::to_string(buttons - shown) + ". The directory lists every button.");
  }
}

bool TForm1::SetDirectoryMark(int32_t Row, int32_t Mark) {
  if (Row < 0 || Progress.SetMark(static_cast<size_t>(Row), Mark)) return true;
  Directory->SetMark(Row, Progress.Viewed(static_cast<size_t>(Row)));
  return false;
}

void TForm1::CBXActiveButtonChanged(QObject *, int32_t Index) {
  if (Directory && Directory->isVisible()) Directory->hide();
  if (Challenges && Challenges->isVisible()) Challenges->hide();
  if (GlossaryForm && GlossaryForm->isVisible()) GlossaryForm->hide();
  if (GlossaryScreen && GlossaryScreen->isVisible()) GlossaryScreen->hide();
  GoToPageButton(CurrentPage, Index + 1);
}

void TForm1::CBXMovePointer(QObject *, int32_t Left, int32_t top) {
  Image1->move(Left, top);
  if (Image1->isHidden()) Image1->show();
}

void TForm1::GoToPageButton(int32_t Page, int32_t Button) {
  ++emptyButtonPlay_;  // a choice overtakes a button without clips moving on
  if (MediaPlayer1->Mode() == mpPlaying) {
    MoviePlaying = false;
    MediaPlayer1->Stop();
  }
  CurrentClip = 1;
  const int32_t oldPage = CurrentPage;
  CurrentPage = Page;
  CurrentButton = Button == 0 ? 1 : Button;
  if (Screen != scMoviePage) {
    SetScreen(scMoviePage);
    return;
  }
  Timer1->stop();  // the learner's choice overtakes the entry's first clip
  Directory->SetSelectedRow(CurrentRow());
  if (CurrentPage != oldPage) {
    FillChapterBar();
    PageName->SetCaption(Index ? Index->GetPage(CurrentPage) : std::string());
  }
  if (CBX->ActiveButton() == CurrentButton - 1) PlayClip();
  else CBX->SetActiveButton(CurrentButton - 1);  // its event comes back here and plays
}

// ---- Clips --------------------------------------------------------------------

void TForm1::PlayClip() {
  const bool runOn = CurrentPage == runOnPage_ && CurrentButton == runOnButton_;
  runOnPage_ = runOnButton_ = 0;
  if (!Index || CurrentPage < 1 || CurrentPage > Index->PageCount() || CurrentButton < 1 ||
      CurrentButton > Index->ButtonCount(CurrentPage))
    return;
  const int32_t clips = Index->ClipCount(CurrentPage, CurrentButton);
  if (clips == 0) {
    // Chosen by the learner: nothing plays and nothing is marked.
    if (!runOn) return;
    // Reached as the course runs on: nothing to watch, so the button counts
    // as viewed and the course goes on, after the current event, so a run of
    // such buttons never nests.
    const uint64_t play = ++emptyButtonPlay_;
    QTimer::singleShot(0, this, [this, play] {
      if (play == emptyButtonPlay_ && Screen == scMoviePage) ButtonFinished();
    });
    return;
  }
  if (CurrentClip < 1 || CurrentClip > clips) return;
  db::TMoviePageLinkList *clip = Index->GetClip(CurrentPage, CurrentButton, CurrentClip);
  if (!clip) return;
  if (clip->ClipType == kClipTypeSmall) {
    MoviePanel->setGeometry(MovieLeft, MovieTop, 320, 240);
    if (MovieFrame) {
      // Around the movie (the intro movie's leave step put it at its place
      // already; a page entered another way needs it too).
      MovieFrame->move(MovieFrameLeft, MovieFrameTop);
      MovieFrame->show();
    }
  } else {
    MoviePanel->setGeometry(MotionMovieLeft, MotionMovieTop, 619, 325);
    if (MovieFrame) MovieFrame->hide();
  }
  ProcessPending();
  const std::string file = StreamDir + clip->FileName + ".avi";
  if (MoviePlaying) {
    MediaPlayer1->Notify = false;
    MediaPlayer1->Stop();
    MediaPlayer1->Close();
  }
  MoviePlaying = true;
  MediaPlayer1->FileName = file;
  ShowMoviePanel();
  ProcessPending();
  MediaPlayer1->Notify = false;
  try {
    MediaPlayer1->Open();
    MediaPlayer1->Play();
  } catch (const MediaError &e) {
    // The page stays, as Stop leaves it: no panel waiting for a clip that
    // will not come; the VCR buttons and the directory still work.
    MoviePlaying = false;
    MoviePanel->hide();
    if (MovieFrame) MovieFrame->hide();
    ShowMessage(e.what());
    return;
  }
  MovieClipPlay = MediaPlayer1->CurrentPlay();
  MediaPlayer1->Notify = true;
}

void TForm1::NextClip() {
  ++CurrentClip;
  if (Index && CurrentPage >= 1 && CurrentPage <= Index->PageCount() && CurrentButton >= 1 &&
      CurrentButton <= Index->ButtonCount(CurrentPage) && CurrentClip <= Index->ClipCount(CurrentPage, CurrentButton)) {
    PlayClip();
    return;
  }
  ButtonFinished();
}

void TForm1::ButtonFinished() {
  const int r = CurrentRow();
  if (r < 0 || r >= Directory->RowCount()) return;
  // The button is viewed: its mark is stored at once, and shows once it is.
  if (Progress.SetMark(static_cast<size_t>(r), 1)) {
    Directory->SetMark(r, 1);
    const int32_t button = Directory->RowButton(r) - 1;
    if (button >= 0 && button < CBX->LinesVisible()) CBX->SetButtonMark(button, 1);
  }
  if (r == Directory->RowCount() - 1) {
    MoviePlaying = false;
    if (MoviePanel) MoviePanel->hide();
    if (MovieFrame) MovieFrame->hide();
    if (MoviesDone) MoviesDone->show();
    return;
  }
  // The next row plays as the course runs on (a page row: its page's first
  // button), which a button without clips does not stop.
  runOnPage_ = Directory->RowPage(r + 1);
  runOnButton_ = std::max(1, Directory->RowButton(r + 1));
  Directory->SetSelectedRow(r + 1);
  Directory->ListBox1Click();
}

void TForm1::Timer1Timer() {
  Timer1->stop();
  NextClip();
}

void TForm1::MediaPlayer1Notify(TMediaPlayer &Sender) {
  switch (Sender.Mode()) {
    case mpStopped:
    case mpPlaying:
      if (Screen == scMoviePage) {
        // Only the natural end of the clip this page started moves on; the
        // notice of a stop, or of a clip since replaced, does not.
        const TMediaPlayer::Notice &n = Sender.LastNotice();
        if (MoviePlaying && n.Ended && n.Play == MovieClipPlay) NextClip();
      } else if (Screen == scChallenge) {
        CoachMovieEnded();
      } else if (Screen == scIntroMovie) {
        IntroMovieEnded();
      }
      break;
    case mpOpen:
      Sender.Play();
      break;
    default:
      break;
  }
}

void TForm1::VCRClick(QObject *Sender) {
  if (Sender == btnStop) {
    StopClip();
  } else if (Sender == btnPause) {
    MediaPlayer1->Pause();
  } else if (Sender == BtnPlay) {
    if (MoviePlaying) {
      MediaPlayer1->Play();
      MovieClipPlay = MediaPlayer1->CurrentPlay();
      MediaPlayer1->Notify = true;
    } else {
      PlayClip();
    }
  }
}

void TForm1::StopClip() {
  MediaPlayer1->Notify = false;
  MoviePlaying = false;
  MediaPlayer1->Stop();
  if (MovieFrame) MovieFrame->hide();
  if (MoviePanel) MoviePanel->hide();
}

void TForm1::rewDone() {
  if (BufferingForm) BufferingForm->hide();
  if (Screen == scMoviePage) Timer1->start();
}

void TForm1::rewBuffering(QObject *, int32_t Value1, int32_t Value2) {
  if (BufferingForm) BufferingForm->SetProgress(Value1, Value2);
}

void TForm1::rewPosChanged() {}

}  // namespace kestrel::player
