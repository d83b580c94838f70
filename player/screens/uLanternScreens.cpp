// The screen switch and the main window's chrome: field buttons, dragging
// the borderless window with its floating windows, the popup menu and the
// help page.
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollArea>

#include "MediaPlayer.h"
#include "MessageService.h"
#include "Messages.h"
#include "Paths.h"
#include "Registry.h"
#include "Shell.h"
#include "uTAssignment.h"
#include "uTCourses.h"
#include "uTTestSession.h"
#include "controls/VclControls.h"
#include "dialogs/uExit.h"
#include "dialogs/uabout.h"
#include "panels/uChallenges.h"
#include "panels/uGlossary.h"
#include "panels/uGlossaryScreen.h"
#include "panels/uReportPopup.h"
#include "panels/uSteps.h"
#include "panels/udirectory.h"
#include "screens/uLantern.h"
#include "skins/uAboutSkin.h"
#include "skins/uLoadSkins.h"
#include "skins/uSelectSkin.h"

namespace kestrel::player {

// Builds the window's chrome from a table of field buttons, then the About popup menu, the
// background's drag handlers and the file-picker hook. Each button's pointer is stored in its
// member so that FieldClick can tell the buttons apart.
void TForm1::CreateChrome() {
  // `button` points at the member that receives the new button; the four numbers are its geometry
  // in pixels, relative to the form.
  struct FieldSpec {
    TSpeedButton **button;
    const char *name;
    int left, top, width, height;
    const char *hint;
    bool visible;
  };
  // Only the first three fields start visible; every other field, including the smaller
  // alternative help, minimize and close buttons, starts hidden.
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
    // An empty hint, as on DirectoryField, leaves the tooltip unset.
    if (*f.hint) b->setToolTip(f.hint);
    b->setVisible(f.visible);
    // The lambda captures the button itself, so FieldClick receives that pointer and compares it
    // with the stored members.
    connect(b, &QAbstractButton::clicked, this, [this, b] { FieldClick(b); });
    *f.button = b;
  }

  // The popup is opened by FieldClick just below AboutField; the Select Skin and About Skin
  // entries start hidden.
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

  // Pressing, moving and releasing the mouse over the background image drags the borderless
  // window.
  connect(Background, &TGIFImage::mousePressed, this, &TForm1::BackgroundMouseDown);
  connect(Background, &TGIFImage::mouseMoved, this, &TForm1::BackgroundMouseMove);
  connect(Background, &TGIFImage::mouseReleased, this, &TForm1::BackgroundMouseUp);

  // Returns nullopt when the dialog is cancelled, so RunInteractiveProgram can stop; the filter
  // lists only names ending in .exe.
  OpenDialog1Execute = [this](const std::string &title) -> std::optional<std::string> {
    QString file = QFileDialog::getOpenFileName(this, QString::fromStdString(title), QString(), "*.exe");
    if (file.isEmpty()) return std::nullopt;
    return file.toStdString();
  };
}

// The parts are joined as they are, with no separator inserted, so GraphicDir and SkinDir must end
// with their own.
void TForm1::ShowBackground(const std::string &fileName) { Background->SetFileName(GraphicDir + SkinDir + fileName); }

void TForm1::ShowScreenBackground(uint8_t N) {
  std::string name = SkinBackgrounds.ForScreen(N, UsersEmpty());
  // A screen with no background for the current skin keeps the picture already shown.
  if (!name.empty()) ShowBackground(name);
}

// Leaves the current screen and enters N. A SetScreen call made while a switch is running is
// queued and served in order. For example, EnterTestQuestion calls SetScreen(scMoviePage) when the
// test is empty: that request is queued, and the loop then leaves the test screen and enters the
// movie page.
void TForm1::SetScreen(uint8_t N) {
  // The exit prompt is handled before the guard, so it works even in the middle of a switch.
  // Closing happens only when the modal form reports Confirmed.
  if (N == scExitPrompt) {
    // The exit prompt: the current screen is not left.
    if (!ExitForm) return;
    ShowModal(*ExitForm);
    if (ExitForm->Confirmed) close();
    return;
  }
  if (switching_) {
    // Asked for from inside a running switch: carried out once it is done.
    pendingScreens_.push_back(N);
    return;
  }
  switching_ = true;
  uint8_t n = N;
  for (;;) {
    // Screen is read again on every pass, so a queued switch leaves the screen that the previous
    // enter step set.
    uint8_t previous = Screen;
    Screen = scSwitching;
    LeaveScreen(previous);
    // Events waiting between the leave and enter steps run here; any SetScreen they make is queued
    // because switching_ is set.
    QApplication::processEvents();
    EnterScreen(n);
    if (pendingScreens_.empty()) break;
    n = pendingScreens_.front();
    pendingScreens_.erase(pendingScreens_.begin());
  }
  switching_ = false;
}

// Switches at once; the switch is not deferred.
void TForm1::PostSetScreen(uint8_t N) { SetScreen(N); }

// Only the low byte is used: an LParam of 0x107 selects screen 7.
void TForm1::WMSetScreen(int32_t LParam) { SetScreen(static_cast<uint8_t>(LParam & 0xFF)); }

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

// An unknown value, such as the switching marker, has no leave step.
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

namespace {

// False when the path has no native form or names a directory.
bool IsRegularFile(const std::string &path) {
  auto native = TryNativePath(path);
  return native && QFileInfo(QString::fromStdString(*native)).isFile();
}

void Hide(QWidget *w) {
  if (w) w->hide();
}

bool Shown(QWidget *w) { return w && w->isVisible(); }

// Shows `window` unless it is shown, in which case it is hidden; showing it
// hides `others` first. Returns whether it is now shown.
template <class... Others>
void Toggle(QWidget *window, Others *...others) {
  // Each of `others` is hidden through Hide, which skips null ones, and only when `window` is
  // being shown.
  if (!window) return;
  if (window->isVisible()) {
    window->hide();
    return;
  }
  (Hide(others), ...);
  window->show();
}

}  // namespace

void TForm1::FieldClick(QObject *Sender) {
  // The menu is placed in screen coordinates under AboutField. With the form at (100, 50) it opens
  // at (680, 67), which is 100+580 across and 50+2+15 down.
  if (Sender == AboutField || Sender == btnHelp2) {
    AboutPopup->popup(QPoint(x() + AboutField->x(), y() + AboutField->y() + AboutField->height()));
  } else if (Sender == ChallengeField) {
    Toggle(Challenges, Directory, GlossaryForm, GlossaryScreen);
    // Docking runs only after a window has been shown, so it opens beside the form.
    if (Shown(Challenges)) DockFloatingWindows();
  } else if (Sender == SearchField) {
    // An open definition stays open.
    Toggle(GlossaryForm, Challenges, Directory);
    if (Shown(GlossaryForm)) DockFloatingWindows();
  } else if (Sender == DirectoryField) {
    Toggle(Directory, Challenges, GlossaryForm, GlossaryScreen);
    if (Shown(Directory)) DockFloatingWindows();
  } else if (Sender == InteractField) {
    StartInteractiveProgram();
  } else if (Sender == Exitfield || Sender == btnClose2) {
    SetScreen(scExitPrompt);
  } else if (Sender == MinimizeField || Sender == btnMinimize2) {
    showMinimized();
  } else if (Sender == TestField) {
    OpenPracticeTest();
  }
}

// Moves Courses to the current course first, so the three interactive-program fields that are read
// belong to it.
void TForm1::StartInteractiveProgram() {
  // The clip stops as with Stop, so Play afterwards restarts it in its panel.
  if (MediaPlayer1 && MediaPlayer1->Mode() == mpPlaying) StopClip();
  if (!Courses) return;
  Courses->GoToCourseId(CourseId);
  RunInteractiveProgram(Courses->GetIntClsName(), Courses->GetIntDefPath(), Courses->GetIntName());
}

// Resolves the program in this order: an empty class name or an already open window of that class
// just minimizes the form; otherwise the default path is used if it is a regular file, then the
// registry value named `name`, and finally the learner's choice from the file dialog.
void TForm1::RunInteractiveProgram(const std::string &className, const std::string &defaultPath,
                                   const std::string &name) {
  if (className.empty()) {
    showMinimized();
    return;
  }
  if (ShowWindowOfClass(className)) {
    showMinimized();
    return;
  }
  // Reports each kind of start failure in its own message and minimizes the form only on a
  // successful start; it returns true only in that case.
  auto start = [this](const std::string &path) {
    switch (StartProgram(path)) {
      case StartResult::Started: showMinimized(); return true;
      case StartResult::Missing: ShowMessage("The program \"" + path + "\" was not found."); return false;
      case StartResult::NotExecutable:
        ShowMessage("\"" + path + "\" is not a program that can be started.");
        return false;
      case StartResult::Failed: ShowMessage("The program \"" + path + "\" could not be started."); return false;
    }
    return false;
  };
  std::string path = defaultPath;
  if (!path.empty() && IsRegularFile(path)) {
    start(path);
    return;
  }
  TRegistry reg(HKEY_LOCAL_MACHINE);
  path.clear();
  // A registry error is shown and ends the attempt, without falling back to the dialog.
  try {
    if (reg.OpenKey(std::string(kProgramKey) + "\\Interact", true) && !name.empty() && reg.ValueExists(name))
      path = reg.ReadString(name);
  } catch (const RegistryError &e) {
    ShowMessage(e.what());
    return;
  }
  // A chosen path is written back under `name` only after it has started. A write error is
  // reported, but the program stays running.
  if (path.empty() || !IsRegularFile(path)) {
    std::optional<std::string> chosen;
    if (OpenDialog1Execute) chosen = OpenDialog1Execute("Find executable for " + name);
    if (!chosen) return;
    path = *chosen;
    if (!start(path)) return;
    try {
      if (!name.empty()) reg.WriteString(name, path);
    } catch (const RegistryError &e) {
      ShowMessage(e.what());
    }
    return;
  }
  start(path);
}

void TForm1::OpenPracticeTest() {
  // A test already in progress skips the stored-test lookup: a kept test goes to the resume
  // prompt, any other to the test-type screen.
  if (TestInProgress) {
    SetScreen(KeepTest ? scResumePrompt : scTestType);
    return;
  }
  switch (Run.FindStoredTest(UserId, CourseId)) {
    case TTestRun::StoredTest::NotAssigned:
      // The course list adds this assignment for every course, so the
      // tables disagree: say so and stay on the movie page.
      ShowMessage("User is not assigned to the course test");
      return;
    case TTestRun::StoredTest::Kept: SetScreen(scTestQuestion); return;  // resumed there
    case TTestRun::StoredTest::None: SetScreen(scTestType); return;
  }
}

void TForm1::BackgroundMouseDown(QMouseEvent *event) {
  // DragX and DragY hold the grab point in the background's own coordinates. Each move shifts the
  // window by the distance from that point: grabbed at (40, 10) and moved to (45, 12), the window
  // moves by (+5, +2), which puts the grab point back under the cursor.
  Dragging = true;
  DragX = static_cast<int32_t>(event->position().x());
  DragY = static_cast<int32_t>(event->position().y());
  QApplication::setOverrideCursor(Qt::SizeAllCursor);
}

void TForm1::BackgroundMouseMove(QMouseEvent *event) {
  if (!Dragging) return;
  move(x() + static_cast<int>(event->position().x()) - DragX, y() + static_cast<int>(event->position().y()) - DragY);
  DockFloatingWindows();
}

void TForm1::BackgroundMouseUp(QMouseEvent *) {
  // The guard keeps restoreOverrideCursor paired with the single setOverrideCursor made on the
  // press.
  if (!Dragging) return;
  Dragging = false;
  QApplication::restoreOverrideCursor();
}

// Only visible windows are moved. Each uses its own dock callback when one is set, and otherwise a
// fixed offset from the form. Steps ends 15 px inside the form's right edge; ReportPopup is
// right-aligned 2 px inside the scroll box, with its bottom 378 px below the box's top.
void TForm1::DockFloatingWindows() {
  auto dock = [](QWidget *window, const std::function<void()> &own, const std::function<void()> &fallback) {
    if (!window || !window->isVisible()) return;
    if (own) own();
    else fallback();
  };
  dock(Steps, DockSteps, [this] { Steps->move(x() + width() - Steps->width() - 15, y() + 127); });
  dock(Challenges, DockChallenges, [this] { Challenges->move(x() + 386, y() + 30); });
  dock(GlossaryForm, DockGlossaryForm, [this] { GlossaryForm->move(x() + 460, y() + 30); });
  dock(Directory, DockDirectory, [this] { Directory->move(x() + 300, y() + 30); });
  dock(ReportPopup, DockReportPopup, [this] {
    const QWidget *box = TestScrollBox;
    ReportPopup->move(x() + box->x() + box->width() - ReportPopup->width() - 2,
                      y() + box->y() - ReportPopup->height() + 378);
  });
  dock(GlossaryScreen, DockGlossaryScreen, [this] { GlossaryScreen->move(x() + 10, y() + 11); });
}

// A missing page and a page with no program to open it are reported with different messages.
void TForm1::Help1Click() {
  const std::string page = HelpDir + "index.html";
  const std::optional<std::string> native = TryNativePath(page);
  if (!native || !QFileInfo::exists(QString::fromStdString(*native))) {
    ShowMessage("The help page \"" + page + "\" was not found.");
  } else if (!OpenDocument(page)) {
    ShowMessage("The help page \"" + page +
                "\" cannot be shown: there is no program on this computer to open it (the desktop's opener "
                "xdg-open and a web browser).");
  }
}

// Each of these dialogs is shown modally only when its form exists.
void TForm1::AboutLantern1Click() {
  if (AboutForm) ShowModal(*AboutForm);
}

void TForm1::AboutSkin1Click() {
  if (AboutSkin) ShowModal(*AboutSkin);
}

void TForm1::SelectSkin1Click() {
  if (SelectSkinForm) ShowModal(*SelectSkinForm);
}

}  // namespace kestrel::player
