// The screen switch and the main window's chrome: field buttons, dragging
// the borderless window, the popup menu.
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>

#include "VclControls.h"
#include "uExit.h"
#include "uLantern.h"

namespace kestrel::player {

void TForm1::CreateChrome() {
  // button is the address of the form's member, so the loop stores each new button straight into
  // its field.
  struct FieldSpec {
    TSpeedButton **button;
    const char *name;
    int left, top, width, height;
    const char *hint;
    bool visible;
  };
  // Only the first three start visible. An empty hint leaves the button without a tooltip.
  const FieldSpec fields[] = {
      {&AboutField, "AboutField", 580, 2, 17, 15, "Help", true},
      {&MinimizeField, "MinimizeField", 600, 2, 17, 15, "Minimize", true},
      {&Exitfield, "Exitfield", 619, 2, 17, 15, "Close", true},
      {&btnHelp2, "btnHelp2", 600, 0, 12, 11, "Help", false},
      {&btnMinimize2, "btnMinimize2", 613, 0, 12, 11, "Minimize", false},
      {&btnClose2, "btnClose2", 626, 0, 12, 11, "Close", false},
      {&DirectoryField, "DirectoryField", 397, 380, 60, 60, "", false},
      {&ChallengeField, "ChallengeField", 477, 381, 60, 60, "", false},
      {&TestField, "TestField", 555, 380, 60, 60, "", false},
      {&SearchField, "SearchField", 401, 447, 103, 25, "", false},
      {&InteractField, "InteractField", 515, 447, 103, 25, "", false},
  };
  for (const FieldSpec &f : fields) {
    auto *b = new TSpeedButton(this);
    b->setObjectName(f.name);
    b->setGeometry(f.left, f.top, f.width, f.height);
    if (*f.hint) b->setToolTip(f.hint);
    b->setVisible(f.visible);
    // FieldClick tells the buttons apart by pointer; the five screen fields match none of its
    // tests, so clicking them does nothing there.
    connect(b, &QAbstractButton::clicked, this, [this, b] { FieldClick(b); });
    *f.button = b;
  }

  // Select Skin and About Skin start hidden, so the popup first shows only Help and About.
  AboutPopup = new QMenu(this);
  AboutPopup->setObjectName("AboutPopup");
  Help1 = AboutPopup->addAction("Help", this, [this] { Help1Click(); });
  Help1->setObjectName("Help1");
  SelectSkin1 = AboutPopup->addAction("Select Skin", this, [this] { SelectSkin1Click(); });
  SelectSkin1->setObjectName("SelectSkin1");
  SelectSkin1->setVisible(false);
  AboutLantern1 = AboutPopup->addAction("About Kestrel", this, [this] { AboutLantern1Click(); });
  AboutLantern1->setObjectName("AboutLantern1");
  AboutSkin1 = AboutPopup->addAction("About Skin", this, [this] { AboutSkin1Click(); });
  AboutSkin1->setObjectName("AboutSkin1");
  AboutSkin1->setVisible(false);

  // The background covers the whole window at 0,0, so the press position is the pointer's offset
  // inside the window. Example: press at (100,50) and move to (130,45): the window moves by 30
  // right and 5 up.
  connect(Background, &TGIFImage::mousePressed, this, [this](QMouseEvent *e) {
    Dragging = true;
    DragX = static_cast<int32_t>(e->position().x());
    DragY = static_cast<int32_t>(e->position().y());
    QApplication::setOverrideCursor(Qt::SizeAllCursor);
  });
  connect(Background, &TGIFImage::mouseMoved, this, [this](QMouseEvent *e) {
    if (!Dragging) return;
    move(x() + static_cast<int>(e->position().x()) - DragX, y() + static_cast<int>(e->position().y()) - DragY);
    // Floating windows are docked again here by their own operations.
  });
  connect(Background, &TGIFImage::mouseReleased, this, [this](QMouseEvent *) {
    // The Dragging check keeps a release without a press from restoring a cursor that was never
    // overridden.
    if (!Dragging) return;
    Dragging = false;
    QApplication::restoreOverrideCursor();
  });
}

// Joins the three parts with no separator added between them.
void TForm1::ShowBackground(const std::string &fileName) { Background->SetFileName(GraphicDir + SkinDir + fileName); }

void TForm1::SetScreen(uint8_t N) {
  // The exit prompt is modal; only an accepted prompt closes the window, which ends the
  // application through closeEvent.
  if (N == scExitPrompt) {
    // The exit prompt: the current screen is not left.
    if (ExitForm && ExitForm->exec() == QDialog::Accepted) close();
    return;
  }
  // Example: when EnterTestQuestion finds no questions and asks for the movie page, that request
  // waits here and runs right after EnterTestQuestion returns.
  if (switching_) {
    // Asked for from inside a running switch: carried out once it is done.
    pendingScreens_.push_back(N);
    return;
  }
  switching_ = true;
  uint8_t n = N;
  // Queued requests run in arrival order, each leaving the screen current at that moment.
  for (;;) {
    uint8_t previous = Screen;
    Screen = scSwitching;
    LeaveScreen(previous);
    // Events handled here see scSwitching, so the test handlers that check for the test-question
    // screen ignore clicks made during the switch.
    QApplication::processEvents();
    EnterScreen(n);
    if (pendingScreens_.empty()) break;
    n = pendingScreens_.front();
    pendingScreens_.erase(pendingScreens_.begin());
  }
  switching_ = false;
}

// Calls SetScreen directly, so it has no delay beyond SetScreen's own queueing.
void TForm1::PostSetScreen(uint8_t N) { SetScreen(N); }

// Each Enter step records its own screen number; scSwitching stays current only for numbers with
// no case here.
void TForm1::EnterScreen(uint8_t n) {
  switch (n) {
    case scMoviePage: EnterMoviePage(); break;
    case scChallenge: EnterChallenge(); break;
    case scLogin: EnterLogin(); break;
    case scCourseSelection: EnterCourseSelection(); break;
    case scTestQuestion: EnterTestQuestion(); break;
    case scTestType: EnterTestType(); break;
    case scItemReview: EnterItemReview(); break;
    case scScoreReport: EnterScoreReport(); break;
    case scResumePrompt: EnterResumePrompt(); break;
    case scIntroMovie: EnterIntroMovie(); break;
    case scRegistration: EnterRegistration(); break;
    case scAdminList: EnterAdminList(); break;
    default: break;  // no enter step: the screen stays at 6
  }
}

// scNone, scSwitching and any number without a case leave nothing.
void TForm1::LeaveScreen(uint8_t n) {
  switch (n) {
    case scMoviePage: LeaveMoviePage(); break;
    case scChallenge: LeaveChallenge(); break;
    case scLogin: LeaveLogin(); break;
    case scCourseSelection: LeaveCourseSelection(); break;
    case scTestQuestion: LeaveTestQuestion(); break;
    case scTestType: LeaveTestType(); break;
    case scItemReview: LeaveItemReview(); break;
    case scScoreReport: LeaveScoreReport(); break;
    case scResumePrompt: LeaveResumePrompt(); break;
    case scIntroMovie: LeaveIntroMovie(); break;
    case scRegistration: LeaveRegistration(); break;
    case scAdminList: LeaveAdminList(); break;
    default: break;
  }
}

void TForm1::FieldClick(QObject *Sender) {
  // Both buttons of each pair act alike. The popup opens under AboutField even when btnHelp2 was
  // clicked: with the window at (100,100) it opens at (680,117).
  if (Sender == Exitfield || Sender == btnClose2) SetScreen(scExitPrompt);
  else if (Sender == MinimizeField || Sender == btnMinimize2) showMinimized();
  else if (Sender == AboutField || Sender == btnHelp2)
    AboutPopup->popup(QPoint(x() + AboutField->x(), y() + AboutField->y() + AboutField->height()));
}

// These menu handlers are empty, so choosing Help, Select Skin, About Kestrel or About Skin does
// nothing.
void TForm1::Help1Click() {}
void TForm1::AboutLantern1Click() {}
void TForm1::AboutSkin1Click() {}
void TForm1::SelectSkin1Click() {}

}  // namespace kestrel::player
