// The picture dialogs and test dialogs: results kept in fields, the
// feedback picture's timer, placement.
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <QGuiApplication>
#include <QScreen>

#include "LanternFixture.h"
#include "controls/VclControls.h"
#include "dialogs/bookmark.h"
#include "dialogs/uBadLogin.h"
#include "dialogs/uBuffering.h"
#include "dialogs/uChallengeIncorrect.h"
#include "dialogs/uDebugwindow.h"
#include "dialogs/uExibitForm.h"
#include "dialogs/uExit.h"
#include "dialogs/uHelpForm.h"
#include "dialogs/uInfoForm.h"
#include "dialogs/uMessagePopup.h"
#include "dialogs/uMoviesDone.h"
#include "dialogs/uPleaseWait.h"
#include "dialogs/uTestQuestion.h"
#include "dialogs/uabout.h"
#include "dialogs/uhintform.h"
#include "skins/uAboutSkin.h"
#include "skins/uSelectSkin.h"

namespace kestrel::test {
namespace {

using namespace player;

TEST_F(LanternTest, ExitPromptNoKeepsTheScreenYesClosesTheWindow) {
  ASSERT_TRUE(Start());
  const uint8_t screen = Form1->Screen;
  script->Act([](QDialog &) { ExitForm->btnYes->click(); });
  // An earlier Yes must not answer a showing closed with Esc.
  script->Act([](QDialog &d) { QTest::keyClick(&d, Qt::Key_Escape); });
  Form1->SetScreen(scExitPrompt);
  EXPECT_FALSE(Form1->isVisible());
  Form1->show();
  Form1->SetScreen(scExitPrompt);
  EXPECT_FALSE(ExitForm->Confirmed);
  EXPECT_TRUE(Form1->isVisible());
  EXPECT_EQ(Form1->Screen, screen);
}

TEST_F(LanternTest, BookmarkAnswerBelongsToItsOwnShowing) {
  ASSERT_TRUE(Start());
  script->Act([](QDialog &) { BookmarkTest->btnYes->click(); });
  script->Act([](QDialog &d) { QTest::keyClick(&d, Qt::Key_Escape); });
  script->Act([](QDialog &) { BookmarkTest->btnNo->click(); });
  std::vector<int> answers;
  for (int i = 0; i < 3; ++i) {
    ShowModal(*BookmarkTest);
    answers.push_back(BookmarkTest->SaveBookmark);
  }
  EXPECT_EQ(answers, (std::vector<int>{1, 0, 0}));
  // Centred on the main window.
  Form1->move(100, 60);
  BookmarkTest->FormShow();
  EXPECT_EQ(BookmarkTest->pos(), QPoint(100 + (640 - 326) / 2, 60 + (480 - 165) / 2));
}

TEST_F(LanternTest, FeedbackPictureClosesOnClickOrAfterItsTimeNeverInALaterShowing) {
  ASSERT_TRUE(Start());
  const std::string right = *Form1->RightPicture;
  // Clicked at once: closed, and its timer does not fire afterwards.
  script->Act([](QDialog &) { InfoForm->GIFImage1Click(); });
  InfoForm->ShowImage(right);
  EXPECT_FALSE(InfoForm->isVisible());
  EXPECT_FALSE(InfoForm->Timer1->isActive());
  EXPECT_EQ(InfoForm->size(), QSize(219, 51));  // the picture's size

  // A second showing of the same picture lasts its own 2000 ms: still up at
  // 1500 ms although the first showing began earlier, gone by 2500 ms.
  bool upAt1500 = false;
  script->Act([&](QDialog &d) {
    QTest::qWait(1500);
    upAt1500 = d.isVisible();
    QTest::qWait(1000);
  });
  InfoForm->ShowImage(right);
  EXPECT_TRUE(upAt1500);
  EXPECT_EQ(script->Unanswered(), 0);
  EXPECT_FALSE(InfoForm->GIFImage1->Empty());
}

TEST_F(LanternTest, MessageWindowShowsTheLastTextAndAboutBoxItsVersion) {
  ASSERT_TRUE(Start());
  script->Act([](QDialog &) { MessagePopup->btnNo->click(); });
  script->Act([](QDialog &) { MessagePopup->btnNo->click(); });
  MessagePopup->ShowText("Time is up!");
  MessagePopup->ShowText("User Name already exists in the system.");
  EXPECT_EQ(MessagePopup->Label1->text(), "User Name already exists in the system.");
  EXPECT_EQ(script->Unanswered(), 0);
  EXPECT_EQ(AboutForm->lblVersion->text(), "Version 1.0");
  EXPECT_EQ(AboutForm->lblVersion->geometry().right() + 1, 303);
  AboutForm->Label2Click();
  ASSERT_EQ(shell.opened.size(), 1u);
  EXPECT_EQ(shell.opened[0].rfind("https://", 0), 0u);
}

// Where each window comes up: the main window centred on the screen at
// start-up, the dialogs whose forms say so centred on the screen, the others
// centred on the main window wherever the learner moved it, the hint and
// references windows at their screen places.
TEST_F(LanternTest, WindowsComeUpCentredOnTheScreenOrOnTheMainWindow) {
  ASSERT_TRUE(Start());
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const auto centredIn = [](const QRect &area, const QWidget *w) {
    const QSize own = w->frameGeometry().size();
    return QPoint(area.x() + (area.width() - own.width()) / 2, area.y() + (area.height() - own.height()) / 2);
  };
  ASSERT_GT(screen.width(), 640);
  EXPECT_EQ(Form1->pos(), centredIn(screen, Form1));

  Form1->move(screen.x() + 30, screen.y() + 40);
  const QRect main = Form1->frameGeometry();
  struct Case {
    QWidget *window;
    bool onScreen;
  };
  const Case cases[] = {
      {MessagePopup, true},   {ExitForm, true},       {BadLogin, true},     {MoviesDone, true},
      {ExibitForm, true},     {SelectSkinForm, true}, {DebugWindow, true},  {TestQuestion, true},
      {AboutForm, false},     {AboutSkin, false},     {BookmarkTest, false}, {PleaseWait, false},
      {BufferingForm, false}, {ChallengeIncorrect, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.window->objectName().toStdString());
    c.window->show();
    EXPECT_EQ(c.window->pos(), centredIn(c.onScreen ? screen : main, c.window));
    c.window->hide();
  }
  EXPECT_EQ(HintForm->geometry(), QRect(316, 261, 324, 191));
  EXPECT_EQ(RefForm->geometry(), QRect(409, 369, 323, 192));
}

}  // namespace
}  // namespace kestrel::test
