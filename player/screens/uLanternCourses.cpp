// Course selection (5) and the course's intro movie (12): the list of the
// learner's courses (every installed course is assigned on the way), opening
// the chosen course with its index, glossary, test and movie folder, the
// check that the course's disc is in the drive, and the intro movie.
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QStyledItemDelegate>

#include "Codec.h"
#include "IniFile.h"
#include "MediaPlayer.h"
#include "MessageService.h"
#include "Paths.h"
#include "Registry.h"
#include "uTAssignment.h"
#include "uTCourses.h"
#include "uTGlossary.h"
#include "uTIndex.h"
#include "uTTesting.h"
#include "controls/ChapterBarX_TLB.h"
#include "controls/VclControls.h"
#include "dialogs/uBuffering.h"
#include "dialogs/uPleaseWait.h"
#include "panels/uChallenges.h"
#include "panels/uGlossary.h"
#include "panels/uGlossaryScreen.h"
#include "panels/uSteps.h"
#include "panels/udirectory.h"
#include "screens/uLantern.h"

namespace kestrel::player {

namespace {

constexpr TColor kListColor = 44207513;
constexpr char kEnter = 13;

// A course id names a registry key below the program key: it may hold no
// "\" (which would reach another key) and no control characters.
bool UsableAsKeyName(const std::string &id) {
  if (id.empty()) return false;
  for (unsigned char c : id)
    if (c == '\\' || c < 32 || c == 127) return false;
  return true;
}

bool FileExists(const std::string &path) {
  std::optional<std::string> native = TryNativePath(path);
  return native && QFile::exists(QString::fromStdString(*native));
}

// A floating window's title label gets the course title.
void SetTitle(QLabel *label, const std::string &title) {
  if (label) label->setText(FromAnsi(title));
}

// Rows of one fixed height. A delegate rather than a style sheet: a style
// sheet on the list pins its colours to the palette it had when the sheet
// was set, so the skin's list colour, applied later, would never show.
class FixedRowHeight : public QStyledItemDelegate {
 public:
  FixedRowHeight(int height, QObject *parent) : QStyledItemDelegate(parent), height_(height) {}
  QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), height_);
  }

 private:
  int height_;
};

class CourseListKeys : public QObject {
 public:
  explicit CourseListKeys(TForm1 *form) : QObject(form), form_(form) {}

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::KeyPress) {
      auto *key = static_cast<QKeyEvent *>(event);
      if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        char c = kEnter;
        form_->CourseListboxKeyPress(c);
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  TForm1 *form_;
};

}  // namespace

void TForm1::CreateCourseControls() {
  CourseListbox = new QListWidget(this);
  CourseListbox->setObjectName("CourseListbox");
  CourseListbox->setFrameShape(QFrame::NoFrame);
  CourseListbox->setUniformItemSizes(true);
  CourseListbox->setItemDelegate(new FixedRowHeight(19, CourseListbox));
  {
    QFont font("Times New Roman");
    font.setPointSize(12);
    CourseListbox->setFont(font);
    QPalette pal = CourseListbox->palette();
    pal.setColor(QPalette::Base, ColorFromTColor(kListColor, pal));
    pal.setColor(QPalette::Text, Qt::white);
    CourseListbox->setPalette(pal);
  }
  CourseListbox->hide();
  CourseListbox->installEventFilter(new CourseListKeys(this));
  connect(CourseListbox, &QListWidget::itemDoubleClicked, this, [this] { CourseListboxDblClick(); });

  btnSelectCourse = new TSpeedButton(this);
  btnSelectCourse->setObjectName("btnSelectCourse");
  btnSelectCourse->setText("Select Course");
  btnSelectCourse->setGeometry(282, 417, 152, 39);
  btnSelectCourse->hide();
  connect(btnSelectCourse, &QAbstractButton::clicked, this, [this] { SelectCourseClick(); });

  btnGenesisContinue = new TSpeedButton(this);
  btnGenesisContinue->setObjectName("btnGenesisContinue");
  btnGenesisContinue->setText("Continue");
  btnGenesisContinue->setGeometry(10, 209, 202, 39);
  btnGenesisContinue->hide();
  connect(btnGenesisContinue, &QAbstractButton::clicked, this, [this] { btnGenesisContinueClick(); });

  MovieFrame = new TGIFImage(this);
  MovieFrame->setObjectName("MovieFrame");
  MovieFrame->AutoSize = true;
  MovieFrame->hide();

  MoviePanel = new QLabel("One Moment Please...", this);
  MoviePanel->setObjectName("MoviePanel");
  MoviePanel->setAlignment(Qt::AlignCenter);
  MoviePanel->setAutoFillBackground(true);
  {
    QPalette pal = MoviePanel->palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::WindowText, Qt::white);
    MoviePanel->setPalette(pal);
    QFont font("Times New Roman");
    font.setPixelSize(32);
    font.setItalic(true);
    MoviePanel->setFont(font);
  }
  MoviePanel->setGeometry(1, 1, 1, 1);
  // The video is drawn in a window of its own inside the panel, so the panel
  // has a native window, and it alone: native windows of the controls beside
  // it would be stacked over the video in the order they were made (the
  // intro's frame over the intro movie), whatever order the controls have.
  QApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
  MoviePanel->setAttribute(Qt::WA_NativeWindow);
  MoviePanel->hide();

  DockDirectory = [] { Directory->Reposition(); };
  DockGlossaryForm = [] { GlossaryForm->Reposition(); };
  DockGlossaryScreen = [] { GlossaryScreen->Reposition(); };
}

void TForm1::ProcessPending() { QApplication::processEvents(); }

// ---- Course list (5) -------------------------------------------------------------

void TForm1::EnterCourseSelection() {
  Screen = scCourseSelection;
  ShowScreenBackground(scCourseSelection);
  CourseListbox->setGeometry(141, 200, 405, 176);
  CourseListbox->clear();
  CourseListbox->show();

  Courses->OnCourseListItem = [this](const std::string &title, const std::string &id, const std::string &parent) {
    CourseListed(title, id, parent);
  };
  // The learner's products are looked up once, not in a pass over the
  // learner's rows per course, and a new learner's two rows per course are
  // flushed to disk once for all.
  const std::vector<std::string> products = Assignment->GetUserProducts(UserId);
  AssignedProducts = std::unordered_set<std::string>(products.begin(), products.end());
  Assignment->BeginAdding();
  Courses->ListCourseTitles();
  if (Assignment->EndAdding() != 0)
    ShowMessage(NotStoredText("Your assignment to the new courses", Assignment->LastWrite));
  AssignedProducts.clear();

  // Rows are added in bulk; the list paints once they are all there.
  CourseListbox->setUpdatesEnabled(false);
  Assignment->ListAssignmentsByTypes(UserId, 258);
  CourseListbox->setUpdatesEnabled(true);

  btnSelectCourse->move(282, 417);
  btnSelectCourse->show();
  CourseListbox->setFocus();
}

void TForm1::LeaveCourseSelection() {
  btnSelectCourse->hide();
  CourseListbox->hide();
}

void TForm1::CourseListed(const std::string &, const std::string &Id, const std::string &) {
  // Whether GoToAssignment(UserId, Id) would find a row.
  if (!AssignedProducts.insert(db::TrimStored(Id)).second) return;
  const std::string test = Courses->GetTestId();
  Assignment->AddAssignment(UserId, 258, 0, Id);
  // Courses may share a practice test: the learner holds it once, so its
  // scores go to the one row the lists show.
  if (AssignedProducts.insert(db::TrimStored(test)).second) Assignment->AddAssignment(UserId, 257, 0, test);
}

void TForm1::AssignmentListStart() {
  if (Screen != scCourseSelection && Screen != scAdminList) return;
  CourseListbox->clear();
  IdList.clear();
}

void TForm1::AssignmentListed(const std::string &Id, const std::string &ProdId) {
  if (Screen == scCourseSelection) {
    // A course missing from the table shows its id rather than the title
    // of whichever course the failed search left current.
    std::string title = Courses->GoToCourseId(ProdId) ? Courses->GetTitle() : db::TrimStored(ProdId);
    auto *item = new QListWidgetItem(FromAnsi(title));
    item->setData(Qt::UserRole, static_cast<int>(IdList.size()));
    CourseListbox->addItem(item);
    IdList.push_back(ProdId);
  } else if (Screen == scAdminList) {
    IdList.push_back(Id);
  }
}

void TForm1::AssignmentListEnd() {
  if (Screen != scCourseSelection) return;
  if (CourseListbox->count() > 0) {
    CourseListbox->setCurrentRow(0);
    btnSelectCourse->setEnabled(true);
  } else {
    btnSelectCourse->setEnabled(false);
  }
  if (PleaseWait && PleaseWait->isVisible()) PleaseWait->hide();
}

void TForm1::CourseListboxDblClick() { SelectCourseClick(); }

void TForm1::CourseListboxKeyPress(char &Key) {
  if (Key != kEnter) return;
  SelectCourseClick();
}

// ---- Opening a course --------------------------------------------------------------

void TForm1::SelectCourseClick() {
  const int row = CourseListbox->currentRow();
  if (row < 0 || !CourseListbox->item(row)->isSelected() || static_cast<size_t>(row) >= IdList.size()) return;
  const std::string previousCourse = CourseId;
  CourseId = IdList[static_cast<size_t>(row)];
  Courses->GoToCourseId(CourseId);
  CoursePath = Courses->GetPath();
  const std::string title = Courses->GetTitle();
  if (Steps) SetTitle(Steps->lblTitle, title);
  if (Challenges) SetTitle(Challenges->lblTitle, title);
  if (Directory) SetTitle(Directory->lblTitle, title);
  if (GlossaryForm) SetTitle(GlossaryForm->lblTitle, title);

  Index.reset();
  Glossary.reset();
  try {
    Index = std::make_unique<db::TIndex>(EngineLibrary, Context, DatabaseDir + CoursePath);
  } catch (const db::EMovieIndexError &e) {
    // The course stays unopened until a later selection succeeds.
    ShowMessage(e.what());
    return;
  }
  Glossary = std::make_unique<db::TGlossary>(EngineLibrary, Context, DatabaseDir + CoursePath);
  Glossary->OnTermListStart = [this] { GlossaryListStart(); };
  Glossary->OnTermListItem = [this](const std::string &term) { GlossaryTermListed(term); };
  Glossary->OnTermListEnd = [this] { GlossaryListEnd(); };
  if (previousCourse != CourseId) {
    // Another course: its own terms are listed on the movie page.
    GlossaryListed = false;
    if (GlossaryForm) GlossaryForm->Clear();
  }

  if (Testing->IsOpen) Testing->CloseTest();
  TestId = Courses->GetTestId();
  Testing->OpenTest(TestId);
  setWindowTitle(FromAnsi(Testing->OpenInfo.Title));

  // The course's registry key and its disc's CourseId go by the id without
  // its trailing blanks.
  const std::string keyName = db::TrimStored(CourseId);
  if (!UsableAsKeyName(keyName)) {
    ShowMessage("The course id " + Courses->GetId() + " cannot name a course directory entry in the registry.");
    return;
  }
  TRegistry reg(HKEY_LOCAL_MACHINE);
  bool opened = false;
  try {
    opened = reg.OpenKeyReadOnly(std::string(kProgramKey) + "\\" + keyName);
  } catch (const RegistryError &) {
    opened = false;
  }
  if (!opened) {
    ShowMessage("Registry entry not found for the Course directory " + Courses->GetId());
    return;
  }
  try {
    StreamDir = reg.ReadString("StreamDir");
  } catch (const RegistryError &) {
    StreamDir.clear();
  }
  reg.CloseKey();

  // The disc check: the folder must hold this course. The learner may give
  // up and stay on the course list.
  for (;;) {
    bool passed;
    const std::string courseIni = StreamDir + "Course.ini";
    if (FileExists(courseIni)) {
      std::string found;
      try {
        found = TIniFile(courseIni).ReadString("Main", "CourseId", "");
      } catch (const std::exception &) {
        found.clear();
      }
      passed = found == keyName;
    } else {
      passed = FileExists(StreamDir + Courses->GetGenFile() + ".avi");
    }
    if (passed) break;
    const TModalResult answer =
        MessageDlg(Courses->GetTitle() + " is currently not in the CD-ROM tray. Please insert it and then click on OK.",
                   mtWarning, mbOK | mbCancel);
    if (answer != mrOk) return;
  }
  SetScreen(scIntroMovie);
}

// ---- Intro movie (12) ------------------------------------------------------------------

void TForm1::EnterIntroMovie() {
  Screen = scIntroMovie;
  ShowScreenBackground(scIntroMovie);
  btnGenesisContinue->show();
  ProcessPending();
  MoviePanel->setGeometry(GenesisMovieLeft, GenesisMovieTop, 320, 240);
  MovieFrame->move(GenesisFrameLeft, GenesisFrameTop);
  MovieFrame->show();
  ProcessPending();
  Courses->GoToCourseId(CourseId);
  MediaPlayer1->FileName = StreamDir + Courses->GetGenFile() + ".avi";
  ShowMoviePanel();
  ProcessPending();
  MediaPlayer1->SetDisplay(MoviePanel);
  try {
    MediaPlayer1->Notify = false;
    MediaPlayer1->Open();
    MediaPlayer1->Play();
    MediaPlayer1->Notify = true;
  } catch (const MediaError &e) {
    // The screen stays with its Continue button.
    ShowMessage(e.what());
  }
}

void TForm1::LeaveIntroMovie() {
  if (BufferingForm && BufferingForm->isVisible()) BufferingForm->hide();
  btnGenesisContinue->hide();
  MediaPlayer1->Notify = false;
  MediaPlayer1->Stop();
  MoviePanel->hide();
  MovieFrame->hide();
  MovieFrame->move(MovieFrameLeft, MovieFrameTop);
}

void TForm1::IntroMovieEnded() {
  MoviePanel->hide();
  MovieFrame->hide();
  btnGenesisContinueClick();
}

void TForm1::btnGenesisContinueClick() { PostSetScreen(scMoviePage); }

// ---- Glossary list ---------------------------------------------------------------------

void TForm1::GlossaryListStart() {
  if (GlossaryForm) GlossaryForm->Clear();
}

void TForm1::GlossaryTermListed(const std::string &Term) {
  if (GlossaryForm) GlossaryForm->AddTerm(Term);
}

void TForm1::GlossaryListEnd() {}

}  // namespace kestrel::player
