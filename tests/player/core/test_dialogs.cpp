// The picture dialogs and test dialogs: results kept in fields, the
// feedback picture's timer, placement.
#include <QLabel>
#include <QTest>
#include <QTimer>

#include "LanternFixture.h"
#include "VclControls.h"
#include "bookmark.h"
#include "uExit.h"
#include "uInfoForm.h"
#include "uMessagePopup.h"
#include "uabout.h"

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

}  // namespace
}  // namespace kestrel::test
