// Shots of the challenge screen with its floating lists, and the box after
// a wrong attempt, on a small test whose simulations come from the demo
// disc; and of the dormant windows.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>

#include "MediaPlayer.h"
#include "MessageService.h"
#include "Paths.h"
#include "Screens.h"
#include "uTTesting.h"
#include "controls/VclControls.h"
#include "controls/bmtest_TLB.h"
#include "dialogs/uBuffering.h"
#include "dialogs/uChallengeIncorrect.h"
#include "dialogs/uDebugwindow.h"
#include "dialogs/uPleaseWait.h"
#include "dialogs/uStreamSelect.h"
#include "dialogs/uTestQuestion.h"
#include "panels/uChallenges.h"
#include "panels/uSteps.h"
#include "screens/uLantern.h"

using namespace kestrel::player;

namespace {

// The ChallengesListed guard lets both challenge shots call this while building the test only
// once. QFile::copy does not overwrite, so copies left over from earlier in the run stay as they
// are.
void MakeChallenges() {
  if (Form1->ChallengesListed) return;
  auto &t = *Form1->Testing;
  const QString folder = QString::fromStdString(kestrel::NativePath(Form1->DatabaseDir + "chl"));
  QDir().mkpath(folder);
  const QString disc = QString::fromStdString(kestrel::ProgramFolder()) + "../demo-disc/Database/KST101T/";
  QFile::copy(disc + "sum.sim", folder + "/sum.sim");
  QFile::copy(disc + "save.sim", folder + "/save.sim");
  t.AddTest("CHL", "P1", "chl\\", "chlq", "Spreadsheet Essentials Post-Test");
  t.OpenTest("CHL");
  struct Q {
    const char *title, *question, *graphic, *hint, *ref;
    std::vector<const char *> steps;
  } questions[] = {
      {"Add up a column", "Total the sales figures in column B with the AutoSum button.", "sum.sim",
       "AutoSum is on the Home tab, at the right.", "Chapter 3: Formulas and functions",
       {"Click cell B8 below the figures.", "Click AutoSum on the Home tab.", "Press Enter to accept the range."}},
      {"Save the workbook", "Save the workbook under a new name.", "save.sim", "", "Chapter 1: Workbooks",
       {"Open the File menu.", "Choose Save As.", "Type the name and click Save."}},
  };
  int32_t num = 0;
  for (const Q &q : questions) {
    // Questions are numbered from 1, and each step is stored under its 1-based position. The first
    // question, for example, gets steps 1 to 3.
    ++num;
    const int32_t id = t.AddTestQuestion(num, 3, q.title, q.question, static_cast<int32_t>(q.steps.size()), "", q.hint,
                                         q.ref, q.graphic);
    for (size_t i = 0; i < q.steps.size(); ++i) t.SetTestQuestionXtra(id, static_cast<int32_t>(i + 1), q.steps[i]);
    t.ChangeGlobalCrap(num, t.OpenInfo.NextId);
  }
  // The test is opened again after its questions are written, and the challenge list is built from
  // it.
  t.OpenTest("CHL");
  Form1->BuildChallengeList();
  Form1->ChallengesListed = true;
  Challenges->lblTitle->setText("Spreadsheet Essentials");
  Steps->lblTitle->setText("Spreadsheet Essentials");
}

}  // namespace

// The floating windows are grabbed one at a time: Steps through its button, then Challenges after
// Steps is hidden. Challenges is hidden again so it does not show in the dialog shot or in later
// shots.
KESTREL_SHOT(challenges_screen) {
  MakeChallenges();
  Form1->ChallengeIndex = 0;
  Form1->ShowChallenge(0);
  shot.Settle(300);
  shot.GrabScreen("alone");
  Form1->btnStepsClick(Form1->btnSteps);
  shot.GrabScreen("steps");
  Steps->hide();
  Challenges->show();
  shot.GrabScreen("list");
  Challenges->hide();
  shot.GrabDialog(ChallengeIncorrect, "incorrect");
}

// The coach's demonstration movie of the first challenge playing where the
// simulation was, after a wrong attempt.
KESTREL_SHOT(challenges_screen_coach) {
  MakeChallenges();
  Form1->StreamDir = kestrel::ProgramFolder() + "../demo-disc/Movies/";
  Form1->ShowChallenge(0);
  kestrel::ScriptedMessages script;
  // Answers the modal box opened by the wrong attempt with a click on Coach Me, so the run does
  // not wait for the learner.
  script.Act([](QDialog &d) { static_cast<TChallengeIncorrect &>(d).btnCoachMe->click(); });
  Form1->BmTesting1Incorrect(Form1->BmTesting1, 0);
  QElapsedTimer t;
  t.start();
  while (Form1->MediaPlayer1->Mode() != kestrel::mpPlaying && t.elapsed() < 5000) shot.Settle(20);
  shot.Settle(1000);
  shot.GrabScreen();
  // Stops the movie so it does not run on into the next shot.
  Form1->StopCoachMovie();
}

// The windows no path of the player shows yet, with the skin's pictures.
KESTREL_SHOT(dormant_windows) {
  // GrabDialog hides each window after its grab, so every window is shot alone.
  shot.GrabDialog(PleaseWait, "please-wait");
  BufferingForm->SetProgress(0, 45);
  shot.GrabDialog(BufferingForm, "buffering");
  shot.GrabDialog(StreamSelect, "stream-select");
  shot.GrabDialog(TestQuestion, "test-question");
  shot.GrabDialog(DebugWindow, "debug");
}
