// The main window's chrome: field buttons and the floating windows, dragging
// with docking, the interactive program, the help page, nested switches.
#include <QMouseEvent>
#include <QTimer>

#include <fstream>

#include "LanternFixture.h"
#include "controls/VclControls.h"
#include "panels/uChallenges.h"
#include "panels/uGlossary.h"
#include "panels/uGlossaryScreen.h"
#include "panels/uReportPopup.h"
#include "panels/uSteps.h"
#include "panels/udirectory.h"

namespace kestrel::test {
namespace {

using namespace player;

TEST_F(LanternTest, FieldButtonsToggleTheFloatingWindows) {
  ASSERT_TRUE(Start());
  Form1->FieldClick(Form1->DirectoryField);
  EXPECT_TRUE(Directory->isVisible());
  Form1->FieldClick(Form1->DirectoryField);
  EXPECT_FALSE(Directory->isVisible());

  GlossaryScreen->show();
  Challenges->show();
  Form1->FieldClick(Form1->DirectoryField);
  EXPECT_TRUE(Directory->isVisible());
  EXPECT_FALSE(Challenges->isVisible());
  EXPECT_FALSE(GlossaryScreen->isVisible());

  // The glossary list leaves an open definition open.
  GlossaryScreen->show();
  Form1->FieldClick(Form1->SearchField);
  EXPECT_TRUE(GlossaryForm->isVisible());
  EXPECT_FALSE(Directory->isVisible());
  EXPECT_TRUE(GlossaryScreen->isVisible());

  Form1->FieldClick(Form1->ChallengeField);
  EXPECT_TRUE(Challenges->isVisible());
  EXPECT_FALSE(GlossaryForm->isVisible());
  EXPECT_FALSE(GlossaryScreen->isVisible());
}

TEST_F(LanternTest, DragMovesTheWindowAndDocksOnlyTheVisibleFloatingWindows) {
  ASSERT_TRUE(Start());
  Form1->move(100, 100);
  Directory->show();
  GlossaryScreen->show();
  Steps->show();
  Challenges->hide();
  Challenges->move(5, 5);
  bool ownDock = false;
  Form1->DockGlossaryScreen = [&] {
    ownDock = true;
    GlossaryScreen->move(Form1->x() + 10, Form1->y() + 11);
  };
  auto mouse = [](QEvent::Type type, QPointF at) {
    return QMouseEvent(type, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  };
  QMouseEvent down = mouse(QEvent::MouseButtonPress, {50, 40});
  QMouseEvent move = mouse(QEvent::MouseMove, {80, 60});
  QMouseEvent up = mouse(QEvent::MouseButtonRelease, {80, 60});
  Form1->BackgroundMouseDown(&down);
  Form1->BackgroundMouseMove(&move);
  Form1->BackgroundMouseUp(&up);
  EXPECT_FALSE(Form1->Dragging);
  EXPECT_EQ(Form1->pos(), QPoint(130, 120));
  EXPECT_EQ(Directory->pos(), QPoint(130 + 300, 120 + 30));
  EXPECT_EQ(Steps->pos(), QPoint(130 + 640 - Steps->width() - 15, 120 + 127));
  EXPECT_TRUE(ownDock);
  EXPECT_EQ(GlossaryScreen->pos(), QPoint(140, 131));
  EXPECT_EQ(Challenges->pos(), QPoint(5, 5));
  // Moving without a press moves nothing.
  Form1->BackgroundMouseMove(&move);
  EXPECT_EQ(Form1->pos(), QPoint(130, 120));
}

TEST_F(LanternTest, InteractiveProgramIsStartedOnlyAsAnExistingExecutable) {
  ASSERT_TRUE(Start());
  const std::filesystem::path tool = root / "tool.sh";
  std::ofstream(tool) << "#!/bin/sh\n";
  std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  const std::filesystem::path text = root / "notes.txt";
  std::ofstream(text) << "not a program";
  int dialogs = 0;
  std::optional<std::string> pick;
  std::string title;
  Form1->OpenDialog1Execute = [&](const std::string &t) {
    ++dialogs;
    title = t;
    return pick;
  };

  // No program class: only minimised.
  Form1->RunInteractiveProgram("", tool.string(), "Sim");
  EXPECT_TRUE(shell.started.empty());
  // Its window is open: brought forward, not started again.
  windows.windows["SimClass"] = 4242;
  Form1->RunInteractiveProgram("SimClass", tool.string(), "Sim");
  EXPECT_TRUE(shell.started.empty());
  // The default path, started directly with no arguments (no shell).
  Form1->RunInteractiveProgram("Other", tool.string(), "Sim");
  ASSERT_EQ(shell.started.size(), 1u);
  EXPECT_EQ(shell.started[0].program, std::filesystem::canonical(tool).string());
  EXPECT_EQ(shell.started[0].workingDir, std::filesystem::canonical(tool).parent_path().string());
  EXPECT_TRUE(shell.started[0].args.empty());
  // A default path that is no program: a message, nothing started.
  Form1->RunInteractiveProgram("Other", text.string(), "Sim");
  EXPECT_EQ(shell.started.size(), 1u);
  EXPECT_NE(script->Texts().back().find("notes.txt"), std::string::npos);

  // Nothing known: the dialog asks; cancelled starts and stores nothing.
  Form1->RunInteractiveProgram("Other", "", "Sim Tool");
  EXPECT_EQ(title, "Find executable for Sim Tool");
  EXPECT_EQ(shell.started.size(), 1u);
  // A chosen program is started and remembered for the next time.
  pick = tool.string();
  Form1->RunInteractiveProgram("Other", "", "Sim Tool");
  EXPECT_EQ(shell.started.size(), 2u);
  pick.reset();
  Form1->RunInteractiveProgram("Other", "", "Sim Tool");
  EXPECT_EQ(shell.started.size(), 3u);
  EXPECT_EQ(dialogs, 2);
  TRegistry reg(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKeyReadOnly(std::string(kProgramKey) + "\\Interact"));
  EXPECT_EQ(reg.ReadString("Sim Tool"), tool.string());
}

TEST_F(LanternTest, HelpPageOpensThroughTheDesktop) {
  ASSERT_TRUE(Start());
  Form1->Help1Click();
  EXPECT_TRUE(shell.opened.empty());
  EXPECT_NE(script->Texts().back().find("index.html\" was not found"), std::string::npos);
  std::filesystem::create_directories(root / "help");
  std::ofstream(root / "help" / "index.html") << "<html></html>";
  Form1->Help1Click();
  ASSERT_EQ(shell.opened.size(), 1u);
  EXPECT_EQ(shell.opened[0].rfind("file://", 0), 0u);

  // A desktop with nothing to open the page with: the page is there, the
  // program to show it is not.
  struct NoOpener : FakeShell {
    bool OpenUrl(const std::string &) override { return false; }
  } none;
  ScopedShell noOpener(none);
  const size_t shown = script->Texts().size();
  Form1->Help1Click();
  ASSERT_EQ(script->Texts().size(), shown + 1);
  EXPECT_EQ(script->Texts().back().find("was not found"), std::string::npos);
  EXPECT_NE(script->Texts().back().find("no program on this computer to open it"), std::string::npos);
}

TEST_F(LanternTest, ASwitchAskedForDuringASwitchRunsAfterIt) {
  ASSERT_TRUE(Start());
  std::vector<uint8_t> seen;
  // A paint or timer during the pending-events step asks for another screen.
  QTimer::singleShot(0, Form1, [&] {
    seen.push_back(Form1->Screen);
    Form1->WMSetScreen(0x100 | scLogin);
    seen.push_back(Form1->Screen);
  });
  Form1->SetScreen(scRegistration);
  EXPECT_EQ(seen, (std::vector<uint8_t>{scSwitching, scSwitching}));
  EXPECT_EQ(Form1->Screen, scLogin);
}

}  // namespace
}  // namespace kestrel::test
