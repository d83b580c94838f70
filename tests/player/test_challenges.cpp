// The challenge screen on a whole player: the challenge list from a test's
// simulation questions, right and wrong attempts, the coach-me movie, the
// done marks and the floating lists.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QScrollArea>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "FakeMediaBackend.h"
#include "GraphicDataBlock.h"
#include "Lantern.h"
#include "MediaPlayer.h"
#include "MessageService.h"
#include "Prefix.h"
#include "QtTestEnvironment.h"
#include "RawRows.h"
#include "Registry.h"
#include "uTAssignment.h"
#include "uTTesting.h"
#include "uTUser.h"
#include "controls/EffectControls.h"
#include "controls/VclControls.h"
#include "controls/bmtest_TLB.h"
#include "controls/RowListBox.h"
#include "dialogs/uBuffering.h"
#include "dialogs/uChallengeIncorrect.h"
#include "dialogs/uInitDialog.h"
#include "dialogs/uMoviesDone.h"
#include "dialogs/uStreamSelect.h"
#include "panels/uChallenges.h"
#include "panels/uSteps.h"
#include "screens/uLantern.h"

namespace kestrel::player {
namespace {

namespace fs = std::filesystem;

// Fixture that starts the whole player against a private scratch folder. It sets up a prefix, a
// data folder for the test database, three small movie files and registry values pointing the
// player at them, and routes playback to a FakeMediaBackend the tests can inspect.
class ChallengeScreen : public ::testing::Test {
 protected:
  // The environment variables and ResetPrefix come before any registry write or window creation,
  // so the registry opened here and the player started by Start resolve the scratch prefix. The
  // registry values are written before Start creates the windows.
  void SetUp() override {
    ASSERT_TRUE(scratch.isValid());
    root = scratch.path().toStdString() + "/";
    qputenv("KESTREL_PREFIX", QByteArray::fromStdString(root + "prefix"));
    qputenv("KESTREL_MEDIA_OUTPUT", "null");
    ResetPrefix();
    fs::create_directories(root + "data/tests");
    fs::create_directories(root + "movies");
    // The movie files hold only a few bytes; the coach-me test checks only which path the fake
    // backend was given, not what it plays.
    for (int i = 1; i <= 3; ++i) std::ofstream(root + "movies/d" + std::to_string(i) + ".avi") << "clip";
    TRegistry reg(HKEY_LOCAL_MACHINE);
    reg.OpenKey("\\Software\\Brightmoor\\Kestrel\\Lantern", true);
    reg.WriteString("DatabaseDir", root + "data");
    reg.WriteString("GraphicDir", std::string(KESTREL_BINARY_DIR) + "/skins");
    reg.WriteString("SkinDir", "Harbor\\");
    reg.WriteString("HelpDir", root + "help");
    reg.CloseKey();
    Start();
  }

  // Each test destroys the program windows at the end; the shut-down test also does this midway
  // and then calls Start again.
  void TearDown() override { DestroyProgramWindows(); }

  // Start may run again after DestroyProgramWindows to give a restarted player. The media pointer
  // refers to the backend now owned by the new TMediaPlayer, so it is valid only while
  // Form1->MediaPlayer1 holds that player.
  void Start() {
    ASSERT_TRUE(CreateProgramWindows()) << "the player did not start";
    auto backend = std::make_unique<FakeMediaBackend>();
    media = backend.get();
    Form1->MediaPlayer1 = std::make_unique<TMediaPlayer>(std::move(backend));
    // StreamDir ends in a slash; the coach-me movie is found under it.
    Form1->StreamDir = root + "movies/";
  }

  // A test of ten questions of which 3, 7 and 8 are simulations: "Sim 3"
  // with three steps, "Sim 7" with a hint and a reference, "Sim 8".
  void MakeTest() {
    db::TTesting &t = *Form1->Testing;
    t.AddTest("T1", "P1", "tests\\", "q1", "Practice Test");
    ASSERT_EQ(t.OpenTest("T1"), 0);
    // Each question gets as many step texts as its step count (three for question 3, one
    // otherwise), and only the simulations get a file name, such as sim7.kss.
    for (int32_t n = 1; n <= 10; ++n) {
      const bool sim = n == 3 || n == 7 || n == 8;
      const int32_t steps = n == 3 ? 3 : 1;
      const int32_t id = t.AddTestQuestion(n, sim ? db::qtSimulation : db::qtSingleChoice,
                                           (sim ? "Sim " : "Plain ") + std::to_string(n), "Do it " + std::to_string(n),
                                           steps, "1", n == 7 ? "A hint" : "", n == 7 ? "A reference" : "",
                                           sim ? "sim" + std::to_string(n) + ".kss" : "");
      for (int32_t s = 1; s <= steps; ++s) t.SetTestQuestionXtra(id, s, "step " + std::to_string(s) + " of q" + std::to_string(n));
      t.ChangeGlobalCrap(n, t.OpenInfo.NextId);
    }
    // The test is opened again after its questions are added, then the challenge list is built
    // from it; the list tests expect three entries from this.
    ASSERT_EQ(t.OpenTest("T1"), 0);
    Form1->BuildChallengeList();
  }

  // Row i of this list box matches index i of Form1->ChallengeList and of ChallengeIndex.
  TSpecialListBox &List() { return *Challenges->ListBox1; }

  QTemporaryDir scratch;
  std::string root;
  FakeMediaBackend *media = nullptr;
  // script answers the dialogs the player raises: Act sets what the next dialog does, and Texts
  // returns the messages that were shown.
  ScriptedMessages script;
};

TEST_F(ChallengeScreen, ListHoldsTheSimulationsInTestOrderWithTheirSteps) {
  MakeTest();
  ASSERT_EQ(Form1->ChallengeList.size(), 3u);
  ASSERT_EQ(List().Count(), 3);
  const char *titles[] = {"Sim 3", "Sim 7", "Sim 8"};
  const int32_t nums[] = {3, 7, 8};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(List().ItemText(i), titles[i]);
    EXPECT_EQ(List().Kind(i), 0);
    EXPECT_EQ(Challenges->GetChallenge(i)->Num, nums[i]);
    EXPECT_EQ(Challenges->GetChallenge(i)->QuestionType, 3);
  }

  // The label counts challenges, not test questions: question 7 of 10 is challenge 2 of 3. Hint
  // and reference show because question 7 is the only one given both.
  Form1->ShowChallenge(1);
  EXPECT_EQ(Form1->Screen, scChallenge);
  EXPECT_EQ(Form1->PageName->Caption(), "Sim 7");
  EXPECT_EQ(Form1->lblQuestionNum->text(), "Question 2 of 3");
  EXPECT_EQ(Form1->BmTesting1->geometry(), QRect(10, 84, 619, 325));
  EXPECT_EQ(Form1->TestScrollBox->geometry(), QRect(10, 26, 621, 58));
  EXPECT_TRUE(Form1->btnHint->isVisibleTo(Form1));
  EXPECT_TRUE(Form1->btnReference->isVisibleTo(Form1));
  EXPECT_TRUE(Form1->btnLeft->isVisibleTo(Form1));
  EXPECT_TRUE(Form1->btnRight->isVisibleTo(Form1));
  EXPECT_EQ(Form1->Title->text(), "Sim 7");

  Form1->ShowChallenge(0);
  EXPECT_FALSE(Form1->btnLeft->isVisibleTo(Form1));
  EXPECT_FALSE(Form1->btnHint->isVisibleTo(Form1));
  // The steps list holds two rows per step: a two-part row with the "Step n: " prefix and the step
  // text, then an empty row. Three steps therefore give six rows.
  ASSERT_EQ(Steps->ListBox1->Count(), 6);
  for (int s = 0; s < 3; ++s) {
    EXPECT_EQ(Steps->ListBox1->Prefix(2 * s), "Step " + std::to_string(s + 1) + ": ");
    EXPECT_EQ(Steps->ListBox1->ItemText(2 * s), "step " + std::to_string(s + 1) + " of q3");
    EXPECT_EQ(Steps->ListBox1->Kind(2 * s), lrTwoPart);
    EXPECT_EQ(Steps->ListBox1->Prefix(2 * s + 1), "");
    EXPECT_EQ(Steps->ListBox1->ItemText(2 * s + 1), "");
  }

  // The arrows step through the challenges, never past the ends.
  Form1->btnLeft->click();
  EXPECT_EQ(Form1->ChallengeIndex, 0);
  Form1->btnRight->click();
  Form1->btnRight->click();
  EXPECT_EQ(Form1->ChallengeIndex, 2);
  EXPECT_FALSE(Form1->btnRight->isVisibleTo(Form1));
  Form1->ChallengeArrow(1);
  EXPECT_EQ(Form1->ChallengeIndex, 2);
}

TEST_F(ChallengeScreen, RightAttemptMarksDoneAndMovesOnWrappingAfterTheLast) {
  MakeTest();
  Form1->Bookmarks.clear();
  // From the training-complete box: challenge 0, whatever row was chosen.
  List().SetItemIndex(2);
  MoviesDone->show();
  MoviesDone->button1->click();
  EXPECT_FALSE(MoviesDone->isVisible());
  EXPECT_EQ(Form1->Screen, scChallenge);
  EXPECT_EQ(List().ItemIndex(), 0);
  EXPECT_EQ(Form1->lblQuestionNum->text(), "Question 1 of 3");
  // OnCorrect is called directly, as the control would call it. It marks row 0 done (Kind 1),
  // moves to index 1, hides the Challenges panel and sets byte 0 of Bookmarks to 1.
  Form1->BmTesting1->OnCorrect(Form1->BmTesting1);
  EXPECT_EQ(List().Kind(0), 1);
  EXPECT_EQ(List().Kind(2), 0);
  EXPECT_EQ(Form1->ChallengeIndex, 1);
  EXPECT_EQ(Form1->lblQuestionNum->text(), "Question 2 of 3");
  EXPECT_FALSE(Challenges->isVisible());
  ASSERT_GE(Form1->Bookmarks.size(), 1u);
  EXPECT_EQ(Form1->Bookmarks[0], '\1');

  // A right attempt on the last challenge wraps ChallengeIndex to 0. Bookmarks holds one byte per
  // challenge, here 1, 0, 1.
  Form1->ShowChallenge(2);
  Form1->BmTesting1->OnCorrect(Form1->BmTesting1);
  EXPECT_EQ(List().Kind(2), 1);
  EXPECT_EQ(Form1->ChallengeIndex, 0);
  EXPECT_EQ(Form1->Bookmarks, std::string("\1\0\1", 3));

  // A right click flips a mark and its character; twice gives it back.
  const QPoint onRow2 = List().visualItemRect(List().item(2)).center();
  Challenges->ListBox1MouseUp(Qt::RightButton, onRow2);
  EXPECT_EQ(List().Kind(2), 0);
  EXPECT_EQ(Form1->Bookmarks[2], '\0');
  Challenges->ListBox1MouseUp(Qt::LeftButton, onRow2);
  EXPECT_EQ(List().Kind(2), 0);
  Challenges->ListBox1MouseUp(Qt::RightButton, onRow2);
  EXPECT_EQ(List().Kind(2), 1);
  EXPECT_EQ(Form1->Bookmarks[2], '\1');
}

TEST_F(ChallengeScreen, AnExistingSimulationFileIsUsedUnchangedAndAMissingOneIsWrittenFromTheQuestion) {
  MakeTest();
  // "Sim 7" and "Sim 8" bring their exercises with them; a file is already
  // there under the name of "Sim 7".
  db::TTesting &t = *Form1->Testing;
  std::map<int32_t, std::string> exercises;
  for (int32_t num : {7, 8}) {
    ASSERT_EQ(t.GoToTestQuestion(num), 0);
    exercises[t.QuestionInfo.Id] = "the exercise of " + std::to_string(num);
  }
  t.CloseTest();
  {
    test::RawTable table(Form1->EngineLibrary, Form1->Context, root + "data/tests/q1");
    // Only rows whose ID belongs to question 7 or 8 get the exercise text as a graphic data block
    // in GRAPHICDT.
    for (bool more = table.Top(); more; more = table.Next()) {
      const auto found = exercises.find(table.Long("ID"));
      if (found == exercises.end()) continue;
      table.SetMemo("GRAPHICDT", db::MakeGraphicDataBlock(found->second));
      table.Unlock();
    }
  }
  ASSERT_EQ(t.OpenTest("T1"), 0);
  const std::string folder = root + "data/tests/";
  auto read = [](const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  // The installed bytes include a NUL, a 0xFF byte and CR LF, 25 bytes in all. Any rewrite,
  // text-mode conversion or cut at the NUL would show as a mismatch.
  const std::string installed("an installed exercise\0\xff\r\n", 25);
  std::ofstream(folder + "sim7.kss", std::ios::binary) << installed;
  // The write time is kept so the check can tell an untouched file from one rewritten with the
  // same bytes.
  const auto written = fs::last_write_time(folder + "sim7.kss");

  // In the second pass sim8.kss already exists from the first and must be used as it is. FileName
  // is DatabaseDir plus "tests\\" in Windows form.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    Form1->ShowChallenge(1);
    EXPECT_EQ(read(folder + "sim7.kss"), installed);
    EXPECT_EQ(fs::last_write_time(folder + "sim7.kss"), written);
    EXPECT_EQ(Form1->BmTesting1->FileName(), Form1->DatabaseDir + "tests\\sim7.kss");
    Form1->ShowChallenge(2);
    EXPECT_EQ(read(folder + "sim8.kss"), "the exercise of 8");
    EXPECT_EQ(Form1->BmTesting1->FileName(), Form1->DatabaseDir + "tests\\sim8.kss");
  }
}

TEST_F(ChallengeScreen, WrongAttemptOffersAnotherTryOrTheCoachMovieWhichLeavingStops) {
  MakeTest();
  Form1->ShowChallenge(1);
  const std::string file = Form1->BmTesting1->FileName();

  // Try again: the same challenge stays, no movie.
  script.Act([](QDialog &d) { static_cast<TChallengeIncorrect &>(d).btnTryAgain->click(); });
  Form1->BmTesting1->OnIncorrect(Form1->BmTesting1, 0);
  EXPECT_FALSE(ChallengeIncorrect->CoachMe);
  EXPECT_EQ(Form1->ChallengeIndex, 1);
  EXPECT_EQ(Form1->BmTesting1->FileName(), file);
  EXPECT_EQ(media->LoadCount(), 0);
  EXPECT_EQ(List().Kind(1), 0);

  // Coach me: d2.avi from the movie folder where the control is.
  script.Act([](QDialog &d) { static_cast<TChallengeIncorrect &>(d).btnCoachMe->click(); });
  Form1->BmTesting1->OnIncorrect(Form1->BmTesting1, 0);
  EXPECT_TRUE(ChallengeIncorrect->CoachMe);
  ASSERT_TRUE(media->IsLoaded());
  EXPECT_EQ(fs::path(media->LoadedPath()).filename(), "d2.avi");
  EXPECT_EQ(Form1->MediaPlayer1->Mode(), mpPlaying);
  EXPECT_EQ(Form1->MoviePanel->geometry(), QRect(10, 84, 619, 325));
  EXPECT_TRUE(Form1->MoviePanel->isVisibleTo(Form1));
  Form1->CoachMovieEnded();
  EXPECT_FALSE(Form1->MoviePanel->isVisibleTo(Form1));

  // Coach me again, then leave the screen while it plays: it stops and no
  // end notice follows on the movie page.
  int notices = 0;
  // OnNotify counts end notices. Leaving for the login screen must stop playback, so the fake has
  // no clip to end and processEvents delivers no notice. The control is also parked at a 1x1
  // rectangle.
  Form1->MediaPlayer1->OnNotify = [&](TMediaPlayer &) { ++notices; };
  script.Act([](QDialog &d) { static_cast<TChallengeIncorrect &>(d).btnCoachMe->click(); });
  Form1->BmTesting1->OnIncorrect(Form1->BmTesting1, 0);
  ASSERT_EQ(Form1->MediaPlayer1->Mode(), mpPlaying);
  Form1->SetScreen(scLogin);
  EXPECT_NE(Form1->MediaPlayer1->Mode(), mpPlaying);
  EXPECT_FALSE(media->EndClip());
  QApplication::processEvents();
  EXPECT_EQ(notices, 0);
  EXPECT_FALSE(Form1->MoviePanel->isVisibleTo(Form1));
  EXPECT_EQ(Form1->BmTesting1->geometry(), QRect(1, 1, 1, 1));
}

TEST_F(ChallengeScreen, SimulationFileIsWrittenOnlyWhenMissingAndOnlyInsideTheTestFolder) {
  MakeTest();
  const std::string folder = root + "data/tests/";
  std::ofstream(folder + "sim7.kss") << "existing";
  Form1->ShowChallenge(1);
  std::ifstream in(folder + "sim7.kss");
  std::string kept((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(kept, "existing");
  EXPECT_EQ(Form1->BmTesting1->FileName(), Form1->DatabaseDir + "tests\\sim7.kss");

  // A question that stores no file gets none (an empty one would be used
  // for good): the learner is told, once, and no temporary file is left.
  for (int pass = 0; pass < 2; ++pass) {
    Form1->ShowChallenge(2);
    EXPECT_FALSE(fs::exists(folder + "sim8.kss"));
    EXPECT_EQ(Form1->BmTesting1->FileName(), "");
  }
  int told = 0;
  for (const std::string &text : script.Texts()) told += text.find("could not be made") != std::string::npos;
  EXPECT_EQ(told, 1);
  // No entry whose name starts with "sim8.kss." may remain in the folder.
  for (const auto &entry : fs::directory_iterator(folder))
    EXPECT_EQ(entry.path().filename().string().find("sim8.kss."), std::string::npos) << entry.path();

  // Names that would reach outside the test's folder are refused.
  for (const char *bad : {"..\\escape.kss", "../escape.kss", "sub\\x.kss", "C:evil.kss", ".."}) {
    EXPECT_EQ(Form1->ChallengeFile(bad), "") << bad;
  }
  EXPECT_FALSE(fs::exists(root + "data/escape.kss"));
  EXPECT_FALSE(fs::exists(root + "data/tests/sub"));
}

// Bookmarks starts as three zero bytes with BookmarksLoaded set, so the right attempt on challenge
// 1 sets byte 1. Only after the windows are destroyed and started again is the assignment read
// back, expecting 0, 1, 0.
TEST_F(ChallengeScreen, DoneMarksReachTheAssignmentAtShutDown) {
  MakeTest();
  db::UserInfoStruct u;
  u.UserName = "ann";
  u.Password = "pw";
  Form1->UserId = Form1->User->AddUser(u);
  Form1->CourseId = "C1";
  Form1->Assignment->AddAssignment(Form1->UserId, 258, 0, "C1");
  Form1->BookmarksLoaded = true;
  Form1->Bookmarks = std::string(3, '\0');
  Form1->ShowChallenge(1);
  Form1->BmTesting1->OnCorrect(Form1->BmTesting1);
  const int32_t user = Form1->UserId;

  DestroyProgramWindows();
  Start();
  ASSERT_TRUE(Form1->Assignment->GoToAssignment(user, "C1"));
  EXPECT_EQ(Form1->Assignment->GetBookmarks(), std::string("\0\1\0", 3));
}

// The panels keep offsets from the main window. Challenges sits at +386, +30 and Steps at x + 640
// - 171 - 15 = x + 454, y + 127. Reposition recomputes these after the main window moves.
TEST_F(ChallengeScreen, FloatingListsDockAtTheirOffsetsAndFollowTheMainWindow) {
  MakeTest();
  Form1->move(100, 80);
  Challenges->show();
  EXPECT_EQ(Challenges->pos(), QPoint(100 + 386, 80 + 30));
  Steps->show();
  EXPECT_EQ(Steps->pos(), QPoint(100 + 640 - 171 - 15, 80 + 127));
  EXPECT_EQ(Steps->Tag, 0);
  Form1->move(40, 20);  // a drag
  Challenges->Reposition();
  Steps->Reposition();
  EXPECT_EQ(Challenges->pos(), QPoint(40 + 386, 20 + 30));
  EXPECT_EQ(Steps->pos(), QPoint(40 + 640 - 171 - 15, 20 + 127));

  // The main window's steps button opens the window so that its own close
  // button shuts it at the first click.
  Steps->hide();
  Form1->btnStepsClick(Form1->btnSteps);
  EXPECT_TRUE(Steps->isVisible());
  EXPECT_EQ(Steps->Tag, 1);
  Steps->btnClose->click();
  EXPECT_FALSE(Steps->isVisible());
  Form1->btnStepsClick(Form1->btnSteps);
  Form1->btnStepsClick(Form1->btnSteps);
  EXPECT_FALSE(Steps->isVisible());
}

TEST_F(ChallengeScreen, StreamChooserGoesNextToTheStartUpPictureOnlyWhileItExists) {
  // Start-up shows the picture until the main window is first shown.
  ASSERT_NE(Form1->StartupPicture, nullptr);
  const QRect picture = Form1->StartupPicture->frameGeometry();
  StreamSelect->show();
  // While the start-up picture exists, the chooser's left edge is the picture's left plus width
  // and its top is the picture's top.
  EXPECT_EQ(StreamSelect->pos(), QPoint(picture.left() + picture.width(), picture.top()));
  StreamSelect->hide();

  Form1->FormShow();  // frees the picture
  ASSERT_EQ(Form1->StartupPicture, nullptr);
  Form1->move(200, 100);
  StreamSelect->show();
  const QRect main = Form1->frameGeometry();
  const QRect own = StreamSelect->frameGeometry();
  // Once the picture is freed, the chooser is centred on the main window's frame, each offset
  // being half the size difference with integer division.
  EXPECT_EQ(own.left(), main.left() + (main.width() - own.width()) / 2);
  EXPECT_EQ(own.top(), main.top() + (main.height() - own.height()) / 2);
  StreamSelect->hide();
}

}  // namespace
}  // namespace kestrel::player
