// The movie page: clips played button after button, the viewed marks in the
// directory, the chapter bar and storage, the VCR buttons, and the notices
// that must not move the page on.
#include "MoviePageFixture.h"
#include "QtTestEnvironment.h"

#include <QLabel>
#include <QTest>
#include <QTimer>

#include "IndexTable.h"
#include "MessageService.h"
#include "RawRows.h"
#include "WriteFault.h"
#include "uTTestSession.h"
#include "uTUser.h"
#include "controls/ChapterBarX_TLB.h"
#include "controls/EffectControls.h"
#include "controls/VclControls.h"
#include "controls/RowListBox.h"
#include "dialogs/uBuffering.h"
#include "dialogs/uMessagePopup.h"
#include "dialogs/uMoviesDone.h"
#include "panels/udirectory.h"

namespace kestrel::test {
namespace {

using player::Directory;
using player::TSpecialListBox;

class MoviePage : public MoviePageTest {
 protected:
  // The stored marks of the learner's assignment of `id`.
  std::string StoredMarks(const std::string &id, int32_t user = 1) {
    EXPECT_TRUE(form->Assignment->GoToAssignment(user, id));
    return form->Assignment->GetBookmarks();
  }
  std::vector<int32_t> DirectoryMarks() {
    std::vector<int32_t> marks;
    for (int r = 0; r < Directory->RowCount(); ++r) marks.push_back(Directory->IsPageRow(r) ? -1 : Directory->Mark(r));
    return marks;
  }
  std::vector<int32_t> BarMarks() {
    std::vector<int32_t> marks;
    for (int32_t b = 0; b < form->CBX->LinesVisible(); ++b) marks.push_back(form->CBX->ButtonMark(b));
    return marks;
  }
};

const std::string kNone(5, '\0');

TEST_F(MoviePage, ATwoPageCourseIsWatchedButtonAfterButtonToTheEnd) {
  Start();
  MakeCourse("C1", {{2, 1}, {1}});
  Open("C1");
  EnterAndWaitForClip();
  EXPECT_EQ(form->Bookmarks, kNone);
  EXPECT_EQ(Directory->RowCount(), 5);
  EXPECT_EQ(form->CBX->LinesVisible(), 2);
  EXPECT_EQ(form->PageName->Caption(), "Page 1");

  const char *order[] = {"C1p1b1c1", "C1p1b1c2", "C1p1b2c1", "C1p2b1c1"};
  for (const char *clip : order) {
    EXPECT_EQ(Loaded(), clip);
    EXPECT_FALSE(form->MoviePanel->isHidden());
    EndClip();
  }
  EXPECT_EQ(form->Bookmarks, std::string("\0\1\1\0\1", 5));
  EXPECT_EQ(DirectoryMarks(), (std::vector<int32_t>{-1, 1, 1, -1, 1}));
  EXPECT_EQ(form->PageName->Caption(), "Page 2");
  EXPECT_EQ(BarMarks(), std::vector<int32_t>{1});
  EXPECT_FALSE(player::MoviesDone->isHidden());
  EXPECT_TRUE(form->MoviePanel->isHidden());
  EXPECT_FALSE(form->MoviePlaying);
  EXPECT_EQ(UnexpectedMessages(), std::vector<std::string>{});
  // The box goes with the page: the learner who leaves it for another
  // screen does not find it over that screen.
  form->SetScreen(player::scChallenge);
  EXPECT_TRUE(player::MoviesDone->isHidden());
  form->SetScreen(player::scMoviePage);

  // The marks reach the assignment at shut-down, the session is ended.
  const int32_t session = form->TrainingSessionId;
  EXPECT_NE(session, 0);
  Stop();
  Start();
  EXPECT_EQ(StoredMarks("C1"), std::string("\0\1\1\0\1", 5));
  ASSERT_TRUE(form->TestSession->OpenTestSession(session));
  EXPECT_EQ(form->TestSession->GetTestType(), 20);
}

TEST_F(MoviePage, StoredMarksComeBackAsCheckMarks) {
  struct Case {
    const char *what;
    std::string stored;
    std::vector<int32_t> directory, bar;
  } cases[] = {
      {"buttons (1,1) and (2,1)", std::string("\0\1\0\0\1", 5), {-1, 1, 0, -1, 1}, {1, 0}},
      {"any byte but #0 is viewed", std::string("\0\x05\xFF\0\x02", 5), {-1, 1, 1, -1, 1}, {1, 1}},
      {"a string cut short", std::string("\0\0\1", 3), {-1, 0, 1, -1, 0}, {0, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Start();
    MakeCourse("C1", {{1, 1}, {1}});
    Open("C1", 1, c.stored, true);
    EnterAndWaitForClip();
    EXPECT_EQ(DirectoryMarks(), c.directory);
    EXPECT_EQ(BarMarks(), c.bar);
    EXPECT_EQ(form->Bookmarks.size(), 5u);
    Stop();
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data);
  }
}

TEST_F(MoviePage, MarksAreExtendedForChallengesAndPageRowsAreKept) {
  Start();
  MakeCourse("C1", {{1, 1}, {1}});
  // Page rows with #1 and a string exactly as long as the directory.
  const std::string stored("\1\0\0\1\1", 5);
  Open("C1", 1, stored, true);
  for (int i = 0; i < 3; ++i) form->ChallengeList.push_back(std::make_unique<player::QuestionAnswer>());
  form->ChallengesListed = true;  // the test's three simulations, listed
  EnterAndWaitForClip();
  EXPECT_EQ(form->Bookmarks, stored + std::string(3, '\0'));
  EXPECT_TRUE(Directory->IsPageRow(0));
  EXPECT_TRUE(Directory->IsPageRow(3));
  Stop();
  Start();
  EXPECT_EQ(StoredMarks("C1"), stored + std::string(3, '\0'));
}

TEST_F(MoviePage, TheChallengeScreenAndBackKeepsTheSessionAndRestartsTheButton) {
  Start();
  MakeCourse("C1", {{2, 1}, {1}});
  Open("C1");
  EnterAndWaitForClip();
  EndClip();
  ASSERT_EQ(Loaded(), "C1p1b1c2");
  Directory->SetMark(4, 1);  // a right click's mark: the lists must not be rebuilt
  const int32_t session = form->TrainingSessionId;
  const int32_t assignment = form->Assignment->GetAssignmentId();

  form->SetScreen(player::scChallenge);
  EXPECT_FALSE(form->MediaPlayer1->Mode() == mpPlaying);
  EXPECT_TRUE(form->CBX->isHidden());
  form->SetScreen(player::scMoviePage);
  ASSERT_TRUE(WaitFor([this] { return fake->IsLoaded() && !fake->IsPaused(); }));
  EXPECT_EQ(Loaded(), "C1p1b1c1");
  EXPECT_EQ(form->TrainingSessionId, session);
  EXPECT_EQ(Directory->Mark(4), 1);
  // One session: the next one made gets the id after it.
  EXPECT_EQ(form->TestSession->GetNextId(), session + 1);
  ASSERT_TRUE(form->Assignment->GoToRecord(assignment));
  EXPECT_EQ(form->Assignment->GetLastActive(), session);
}

TEST_F(MoviePage, ChoosingTheActiveButtonInTheDirectoryRestartsItsFirstClip) {
  Start();
  MakeCourse("C1", {{2, 1}, {1}});
  Open("C1");
  EnterAndWaitForClip();
  EndClip();
  ASSERT_EQ(Loaded(), "C1p1b1c2");
  const int loads = fake->LoadCount();
  Directory->SetSelectedRow(1);
  Directory->ListBox1Click();
  // At once, without waiting for the chapter bar's event.
  EXPECT_EQ(Loaded(), "C1p1b1c1");
  EXPECT_EQ(fake->LoadCount(), loads + 1);
  Settle();
  EXPECT_EQ(Loaded(), "C1p1b1c1");
  EXPECT_EQ(fake->LoadCount(), loads + 1);

  // Another page's button: the bar shows that page.
  Directory->SetSelectedRow(4);
  Directory->ListBox1Click();
  Settle();
  EXPECT_EQ(Loaded(), "C1p2b1c1");
  EXPECT_EQ(form->CBX->LinesVisible(), 1);
  EXPECT_EQ(form->PageName->Caption(), "Page 2");
}

TEST_F(MoviePage, TheVcrButtons) {
  Start();
  MakeCourse("C1", {{2, 1}, {1}});
  Open("C1");
  EnterAndWaitForClip();
  EndClip();
  ASSERT_EQ(Loaded(), "C1p1b1c2");

  // Pause twice: the clip goes on.
  form->btnPause->click();
  EXPECT_EQ(form->MediaPlayer1->Mode(), mpPaused);
  EXPECT_TRUE(fake->IsPaused());
  form->btnPause->click();
  EXPECT_EQ(form->MediaPlayer1->Mode(), mpPlaying);
  EXPECT_FALSE(fake->IsPaused());

  // Stop hides the movie and moves nothing on; Play starts the clip anew.
  const int loads = fake->LoadCount();
  form->btnStop->click();
  Settle();
  EXPECT_TRUE(form->MoviePanel->isHidden());
  EXPECT_EQ(form->CurrentClip, 2);
  EXPECT_EQ(form->Bookmarks, kNone);
  form->BtnPlay->click();
  EXPECT_EQ(Loaded(), "C1p1b1c2");
  EXPECT_EQ(fake->LoadCount(), loads + 1);
  EXPECT_FALSE(form->MoviePanel->isHidden());
  // And its end goes on as ever.
  EndClip();
  EXPECT_EQ(Loaded(), "C1p1b2c1");
  EXPECT_EQ(form->Bookmarks, std::string("\0\1\0\0\0", 5));
}

// Interact while a clip plays leaves the page as Stop does: Play then
// starts the clip again in the panel shown, and its time runs.
TEST_F(MoviePage, InteractWhileAClipPlaysThenPlayRestartsTheClipInItsPanel) {
  Start();
  MakeCourse("C1", {{2, 1}});
  Open("C1");
  EnterAndWaitForClip();
  EndClip();
  ASSERT_EQ(Loaded(), "C1p1b1c2");
  const int loads = fake->LoadCount();

  form->InteractField->click();  // a course without a program: minimised only
  Settle();
  form->showNormal();
  EXPECT_NE(form->MediaPlayer1->Mode(), mpPlaying);
  EXPECT_TRUE(form->MoviePanel->isHidden());
  EXPECT_EQ(form->CurrentClip, 2);
  const auto stoppedAt = fake->Position();
  Settle(30);
  EXPECT_EQ(fake->Position(), stoppedAt) << "the clip runs on behind the program";

  form->BtnPlay->click();
  EXPECT_EQ(Loaded(), "C1p1b1c2");
  EXPECT_EQ(fake->LoadCount(), loads + 1) << "the clip is not started again";
  EXPECT_EQ(form->MediaPlayer1->Mode(), mpPlaying);
  EXPECT_TRUE(form->MoviePanel->isVisibleTo(form)) << "the clip plays in a hidden panel";
  EXPECT_EQ(fake->Display(), form->MoviePanel);
  const auto startedAt = fake->Position();
  Settle(30);
  EXPECT_GT(fake->Position(), startedAt) << "the clip's time stands";
  // Its end goes on as ever.
  EndClip();
  EXPECT_EQ(Loaded(), "C1p1b2c1");
  EXPECT_EQ(form->Bookmarks, std::string("\0\1\0", 3));
  EXPECT_EQ(UnexpectedMessages(), std::vector<std::string>{});
}

// A clip that cannot be opened: its message, then the page as Stop leaves
// it, with no panel waiting for it; Play tries the clip again.
TEST_F(MoviePage, AClipThatCannotBeOpenedLeavesNoPanelWaitingForIt) {
  Start();
  MakeCourse("C1", {{1}}, 257);
  Open("C1");
  fake->MarkUnplayable(movies + ClipFile("C1", 1, 1, 1) + ".avi");
  form->SetScreen(player::scMoviePage);
  ASSERT_TRUE(WaitFor([this] { return UnexpectedMessages().size() == 1; })) << "no message for the clip";
  Settle();
  EXPECT_NE(UnexpectedMessages().front().find(ClipFile("C1", 1, 1, 1)), std::string::npos);
  EXPECT_TRUE(form->MoviePanel->isHidden());
  EXPECT_TRUE(form->MovieFrame->isHidden());
  EXPECT_FALSE(form->MoviePlaying);
  EXPECT_TRUE(form->BtnPlay->isVisibleTo(form));

  form->BtnPlay->click();
  EXPECT_EQ(UnexpectedMessages().size(), 2u);
  EXPECT_TRUE(form->MoviePanel->isHidden());
}

// The buffering handlers (no media notice calls them): progress shows the
// buffering window with its figure, done hides it and lets the page go on.
TEST_F(MoviePage, TheBufferingHandlersShowAndHideTheBufferingWindow) {
  Start();
  MakeCourse("C1", {{1}});
  Open("C1");
  EnterAndWaitForClip();
  form->rewBuffering(nullptr, 0, 40);
  ASSERT_TRUE(player::BufferingForm->isVisible());
  EXPECT_EQ(player::BufferingForm->Percent->Caption(), "40");
  form->rewDone();
  EXPECT_FALSE(player::BufferingForm->isVisible());
  EXPECT_TRUE(form->Timer1->isActive());
}

TEST_F(MoviePage, NoticesThatAreNotTheCurrentClipsEndMoveNothingOn) {
  struct Case {
    const char *what;
    std::function<void(MoviePage &)> act;
    std::string loaded;
  } cases[] = {
      {"the end of a clip the learner replaced before its notice came",
       [](MoviePage &t) {
         ASSERT_TRUE(t.fake->EndClip());
         t.form->CBX->SetActiveButton(1);  // the learner picks button 2
       },
       "C1p1b2c1"},
      {"the stop of a clip the learner replaced",
       [](MoviePage &t) { t.form->GoToPageButton(1, 2); }, "C1p1b2c1"},
      {"a clip that ends while another screen shows",
       [](MoviePage &t) {
         ASSERT_TRUE(t.fake->EndClip());
         t.form->SetScreen(player::scChallenge);
       },
       ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Start();
    MakeCourse("C1", {{2, 1}, {1}});
    Open("C1");
    EnterAndWaitForClip();
    c.act(*this);
    Settle(20);
    EXPECT_EQ(Loaded(), c.loaded);
    if (!c.loaded.empty()) {
      EXPECT_FALSE(fake->IsPaused());
      EXPECT_EQ(form->CurrentClip, 1);
    }
    EXPECT_EQ(form->Bookmarks, kNone);
    Stop();
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data);
  }
}

TEST_F(MoviePage, AButtonWithoutClipsIsViewedAtOnceAndTheCourseGoesOn) {
  Start();
  MakeCourse("C1", {{1, 0, 0}, {1}});
  Open("C1");
  EnterAndWaitForClip();
  EndClip();
  ASSERT_TRUE(WaitFor([this] { return Loaded() == "C1p2b1c1"; }));
  EXPECT_EQ(form->Bookmarks, std::string("\0\1\1\1\0\0", 6));
  Stop();

  // The entry's timer reaching such a button runs on through it too.
  Start();
  Open("C1");
  form->CurrentPage = 1;
  form->CurrentButton = 2;
  EnterAndWaitForClip();
  EXPECT_EQ(Loaded(), "C1p2b1c1");
  EXPECT_EQ(UnexpectedMessages(), std::vector<std::string>{});
  Stop();
}

TEST_F(MoviePage, ChoosingAButtonWithoutClipsPlaysAndMarksNothing) {
  Start();
  MakeCourse("C1", {{1, 0, 1}});
  Open("C1");
  EnterAndWaitForClip();
  ASSERT_EQ(Loaded(), "C1p1b1c1");
  const int loads = fake->LoadCount();
  // The learner clicks the bar's second button, then the directory's row of
  // the same button: both times the page stays on it, with nothing playing.
  QTest::mouseClick(form->CBX, Qt::LeftButton, {}, form->CBX->ButtonRect(1).center());
  Settle(50);
  EXPECT_EQ(form->CurrentButton, 2);
  EXPECT_EQ(form->CBX->ActiveButton(), 1);
  form->DirectoryField->click();
  ASSERT_TRUE(Directory->isVisible());
  TSpecialListBox &rows = *Directory->ListBox1;
  QTest::mouseClick(rows.viewport(), Qt::LeftButton, {}, rows.visualItemRect(rows.item(2)).center());
  Settle(50);
  EXPECT_FALSE(Directory->isVisible());
  EXPECT_EQ(form->CurrentButton, 2);
  EXPECT_EQ(fake->LoadCount(), loads);
  EXPECT_NE(form->MediaPlayer1->Mode(), mpPlaying);
  EXPECT_EQ(form->Bookmarks, std::string(4, '\0'));
  EXPECT_EQ(DirectoryMarks(), (std::vector<int32_t>{-1, 0, 0, 0}));
  EXPECT_EQ(BarMarks(), (std::vector<int32_t>{0, 0, 0}));
  EXPECT_EQ(UnexpectedMessages(), std::vector<std::string>{});
}

TEST_F(MoviePage, ALearnerNotAssignedToTheCourseIsToldAndGetsNoSession) {
  Start();
  MakeCourse("C1", {{1}});
  form->UserId = 7;
  form->CourseId = "C1";
  form->StreamDir = movies;
  form->Index = std::make_unique<db::TIndex>(form->EngineLibrary, form->Context, data + "/C1/");
  ScriptedMessages script;
  form->SetScreen(player::scMoviePage);
  Settle();
  // Opening the session: the player's message window; building the
  // directory: a plain message.
  ASSERT_EQ(script.Records().size(), 3u) << ::testing::PrintToString(script.Texts());
  EXPECT_EQ(script.Records()[0].kind, MessageRecord::Modal);
  EXPECT_EQ(script.Records()[0].text, "MessagePopup");
  EXPECT_EQ(player::MessagePopup->Label1->text().toStdString(), "User is not assigned to the course");
  EXPECT_EQ(script.Records()[1].text, "Test not open");
  EXPECT_EQ(script.Records()[2].kind, MessageRecord::Message);
  EXPECT_EQ(script.Records()[2].text, "User is not assigned to the course");
  EXPECT_EQ(form->TrainingSessionId, 0);
}

TEST_F(MoviePage, WatchedMarksAreBackAfterARestart) {
  Start();
  MakeCourse("C1", {{2, 1}, {1, 1}});
  Open("C1");
  EnterAndWaitForClip();
  EndClip();
  EndClip();  // button (1,1) done
  EndClip();  // button (1,2) done; (2,1) plays
  ASSERT_EQ(Loaded(), "C1p2b1c1");
  Stop();

  Start();
  Open("C1");
  form->SetScreen(player::scMoviePage);
  Settle();
  EXPECT_EQ(DirectoryMarks(), (std::vector<int32_t>{-1, 1, 1, -1, 0, 0}));
  EXPECT_EQ(BarMarks(), (std::vector<int32_t>{1, 1}));
}

// A viewed mark that cannot be stored is told once, with the reason, and
// not shown: the directory and the chapter bar show what is stored.
TEST_F(MoviePage, AViewedMarkThatCannotBeStoredIsToldOnceAndNotShown) {
  Start();
  MakeCourse("C1", {{1, 1, 1}});
  Open("C1");
  EnterAndWaitForClip();
  {
    WriteFault fault;
    EndClip();  // button 1 played
    EndClip();  // button 2 played
    ASSERT_EQ(Loaded(), "C1p1b3c1");
  }
  const std::vector<std::string> told = UnexpectedMessages();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].rfind("Your viewed marks could not be stored: ", 0), 0u) << told[0];
  EXPECT_NE(told[0].find(std::strerror(ENOSPC)), std::string::npos) << told[0];
  EXPECT_EQ(DirectoryMarks(), (std::vector<int32_t>{-1, 0, 0, 0}));
  EXPECT_EQ(BarMarks(), (std::vector<int32_t>{0, 0, 0}));
  Stop();

  // Once the fault is gone the exit stores the marks as shown: none viewed.
  Start();
  Open("C1");
  EXPECT_EQ(StoredMarks("C1"), std::string(4, '\0'));
  EnterAndWaitForClip();
  EXPECT_EQ(DirectoryMarks(), (std::vector<int32_t>{-1, 0, 0, 0}));
  EndClip();
  EXPECT_EQ(DirectoryMarks(), (std::vector<int32_t>{-1, 1, 0, 0}));
  EXPECT_EQ(StoredMarks("C1"), std::string("\0\1\0\0", 4));
  EXPECT_EQ(UnexpectedMessages().size(), 1u);
}

// At exit the window is gone: what the shut-down cannot store (the marks,
// the learner logged out, the training session ended) goes to the error
// output, with the reason, and no dialog is shown.
TEST_F(MoviePage, WhatTheExitCannotStoreGoesToTheErrorOutput) {
  Start();
  MakeCourse("C1", {{1, 1}});
  db::UserInfoStruct learner;
  learner.UserName = "lee";
  learner.Password = "pw";
  ASSERT_EQ(form->User->AddUser(learner), 1);
  Open("C1");
  EnterAndWaitForClip();
  ScriptedMessages script;
  std::string output;
  {
    WriteFault fault(EROFS);
    ::testing::internal::CaptureStderr();
    Stop();
    output = ::testing::internal::GetCapturedStderr();
  }
  EXPECT_TRUE(script.Records().empty()) << ::testing::PrintToString(script.Texts());
  for (const char *what : {"Your viewed marks", "Your logout", "Your training session"})
    EXPECT_NE(output.find(std::string(what) + " could not be stored: "), std::string::npos) << what << "\n" << output;
  EXPECT_NE(output.find(std::strerror(EROFS)), std::string::npos) << output;
}

TEST_F(MoviePage, SixHundredRowsKeepEveryMarkOverARestart) {
  Start();
  // 20 pages of 29 buttons: 600 directory rows. Without clips; the page is
  // entered without its first clip, which would mark the buttons one by one.
  MakeCourse("C1", CourseShape(20, std::vector<int>(29, 0)));
  Open("C1");
  auto enter = [this] {
    form->SetScreen(player::scMoviePage);
    form->Timer1->stop();
  };
  enter();
  ASSERT_EQ(Directory->RowCount(), 600);
  std::vector<int> viewed = {1, 2, 254, 255, 256, 301, 598, 599};
  for (int r : viewed) {
    ASSERT_FALSE(Directory->IsPageRow(r)) << r;
    form->Bookmarks[static_cast<size_t>(r)] = '\1';
  }
  const std::string marks = form->Bookmarks;
  Stop();

  Start();
  Open("C1");
  EXPECT_EQ(StoredMarks("C1"), marks);
  enter();
  for (int r = 0; r < 600; ++r) {
    if (Directory->IsPageRow(r)) continue;
    const bool on = std::find(viewed.begin(), viewed.end(), r) != viewed.end();
    EXPECT_EQ(Directory->Mark(r), on ? 1 : 0) << r;
  }
}

// A page with more buttons than the chapter bar holds: the page shows what
// the bar can take, says once that the rest are left out, and the directory
// still lists and plays them; the run ends storing its session.
TEST_F(MoviePage, APageWithMoreButtonsThanTheBarHoldsShowsWhatFitsAndSaysSo) {
  Start();
  // Written as one run of appends (a row at a time through the table class
  // takes a flush for every row): page 1, its buttons, a clip for buttons 1
  // and 4500.
  constexpr int kButtons = 5000;
  std::filesystem::create_directories(data + "/C1");
  {
    RawTable index(form->EngineLibrary, form->Context, data + "/C1/index.dbf", db::IndexFields, db::IndexTags);
    int32_t id = 0;
    auto row = [&](int32_t parent, int32_t number, int32_t type, const std::string &title) {
      index.Append();
      index.SetLong("ID", ++id);
      index.SetLong("PARENTID", parent);
      index.SetLong("INDEX", number);
      index.SetLong("TYPE", type);
      index.Set("TITLE", title);
    };
    row(0, 1, db::ItemPage, "Page 1");
    for (int b = 1; b <= kButtons; ++b) row(1, b, db::ItemButton, "Button 1." + std::to_string(b));
    for (int b : {1, 4500}) {
      row(1 + b, 1, db::ItemClip, "Clip");
      index.Set("FILENAME", ClipFile("C1", 1, b, 1));
      std::ofstream(movies + ClipFile("C1", 1, b, 1) + ".avi") << "clip";
    }
  }
  Open("C1");
  EnterAndWaitForClip();
  EXPECT_EQ(Loaded(), "C1p1b1c1");
  EXPECT_EQ(Directory->RowCount(), 1 + kButtons);
  EXPECT_EQ(form->CBX->LinesVisible(), player::TChapterBarX::kMaxButtons);
  EXPECT_EQ(form->CBX->ButtonCaption(4095), "Button 1.4096");
  ASSERT_EQ(UnexpectedMessages().size(), 1u);
  const std::string told = UnexpectedMessages()[0];
  for (const char *part : {"\"Page 1\"", "5000", "first 4096", "other 904", "directory"})
    EXPECT_NE(told.find(part), std::string::npos) << part << " in: " << told;

  // A button left out of the bar plays from the directory, and its viewed
  // mark is kept.
  Directory->SetSelectedRow(4500);
  Directory->ListBox1Click();
  Settle();
  EXPECT_EQ(Loaded(), "C1p1b4500c1");
  EndClip();
  EXPECT_EQ(Directory->Mark(4500), 1);
  EXPECT_EQ(UnexpectedMessages().size(), 1u);

  const int32_t session = form->TrainingSessionId;
  ASSERT_NE(session, 0);
  Stop();
  Start();
  ASSERT_TRUE(form->Assignment->GoToAssignment(1, "C1"));
  EXPECT_EQ(form->Assignment->GetBookmarks()[4500], '\1');
  ASSERT_TRUE(form->TestSession->OpenTestSession(session));
  EXPECT_EQ(form->TestSession->GetTestType(), 20);
}

TEST_F(MoviePage, ASecondCourseInTheSameRunShowsItsOwnDirectoryAndMarks) {
  Start();
  MakeCourse("C1", {{1, 1}, {1}});
  MakeCourse("C2", {{1}, {1}, {1}});
  Open("C2", 1, std::string("\0\0\0\1", 4), true);
  Open("C1");
  EnterAndWaitForClip();
  EndClip();  // (1,1) of the first course viewed
  const int32_t firstSession = form->TrainingSessionId;

  form->SetScreen(player::scCourseSelection);
  Open("C2");
  EnterAndWaitForClip();
  EXPECT_EQ(Loaded(), "C2p1b1c1");
  EXPECT_EQ(Directory->RowCount(), 6);
  EXPECT_EQ(DirectoryMarks(), (std::vector<int32_t>{-1, 0, -1, 1, -1, 0}));
  EXPECT_NE(form->TrainingSessionId, firstSession);
  // The first course's marks went to its own assignment.
  EXPECT_EQ(StoredMarks("C1"), std::string("\0\1\0\0\0", 5));
}

}  // namespace
}  // namespace kestrel::test
