/*
 * Builds the installer's main window, a full-screen form with blue bands, a shadowed welcome line
 * and a centred panel for choosing the install folder, and drives the start-up choice between
 * uninstall, first install and update. FormCreate runs CreateSteps and turns any exception into an
 * error box. CreateSteps either hands an "-u" argument to RunUninstall or reads install.ini, shows
 * the licence if the script names one, fills in the texts and calls InstalledCheck. The form is
 * passed as both the installer state and the run host, so the run functions reach its caption,
 * message pump, version lookup and timing through it. Stopped keeps the first stop reason and
 * Finished marks the run as over.
 */
#include "Unit1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <filesystem>

#include "Agreement.h"
#include "BrowseFolder.h"
#include "Codec.h"
#include "InstallScript.h"
#include "MessageService.h"
#include "Messages.h"
#include "Paths.h"
#include "RootKeys.h"
#include "UninstallRun.h"
#include "VersInfo.h"

namespace kestrel {
namespace {

// Sets the size in pixels, not points, so the text keeps the same pixel height whatever the
// screen's DPI.
QFont PixelFont(const char *family, int pixels) {
  QFont font(QString::fromLatin1(family));
  font.setPixelSize(pixels);
  return font;
}

// Each copy is a 600x79 plain-text label with a see-through background, so the bands and the other
// copy show through it.
QLabel *WelcomeLabel(QWidget *parent, int left, int top, Qt::GlobalColor colour) {
  auto *label = new QLabel(parent);
  label->setGeometry(left, top, 600, 79);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setFont(PixelFont("Times New Roman", 27));
  label->setAttribute(Qt::WA_TranslucentBackground);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
  return label;
}

// Windows' MulDiv: a * b / c rounded to the nearest.
int MulDiv(int a, int b, int c) {
  // The product is taken in 64 bits so that i * h cannot overflow. Adding c / 2 rounds: MulDiv(1,
  // 480, 256) = (480 + 128) / 256 = 2, where plain division would give 1.
  const long long p = static_cast<long long>(a) * b;
  return static_cast<int>((p + c / 2) / c);
}

// A path that TryNativePath cannot map counts as absent. Filesystem errors go to ec and read as
// false, as do directories.
bool FileExists(const std::string &windowsPath) {
  const std::optional<std::string> native = TryNativePath(windowsPath);
  std::error_code ec;
  return native && std::filesystem::is_regular_file(*native, ec);
}

}  // namespace

void SubstituteDesignFonts() { QFont::insertSubstitutions("MS Sans Serif", {"Liberation Sans", "Arial"}); }

TForm1::TForm1(QWidget *parent) : QMainWindow(parent) {
  // The size it has until the start-up lays it out over the whole screen
  // (and keeps when the start-up ends early with an error).
  resize(640, 480);
  auto *client = new QWidget(this);
  client->setObjectName(QStringLiteral("client"));
  setCentralWidget(client);
  QPalette silver = palette();
  silver.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
  setPalette(silver);
  setFont(PixelFont("MS Sans Serif", 11));
  // The bands are painted on the window; the client area lets them show.
  client->setAttribute(Qt::WA_TranslucentBackground);

  // The black copy lies under the white one, 2 pixels down and right: a shadow.
  Label1 = WelcomeLabel(client, 22, 18, Qt::black);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label2 = WelcomeLabel(client, 20, 16, Qt::white);
  Label2->setObjectName(QStringLiteral("Label2"));

  VersionLabel = new QLabel(client);
  VersionLabel->setObjectName(QStringLiteral("VersionLabel"));
  // VersionLabel is never shown; it only carries the version text that VerInfo writes and
  // FileVersionText reads back.
  VersionLabel->move(2, 76);
  VersionLabel->hide();

  // Panel1 holds the folder controls and also serves as the progress line through SetCaption. It
  // stays hidden until InstalledCheck decides what to show.
  Panel1 = new QLabel(client);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->resize(313, 175);
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Panel1->setAlignment(Qt::AlignCenter);
  Panel1->setWordWrap(true);
  Panel1->setAutoFillBackground(true);
  Panel1->setFont(PixelFont("Times New Roman", 11));
  // The progress line shows the script's descriptions as they stand: a text
  // such as "Copying to <InstallDir>" is no markup.
  Panel1->setTextFormat(Qt::PlainText);
  Panel1->hide();

  Label3 = new QLabel(QStringLiteral("Install To:"), Panel1);
  Label3->setObjectName(QStringLiteral("Label3"));
  Label3->setTextFormat(Qt::PlainText);
  Label3->move(8, 16);
  Label3->setFont(PixelFont("Times New Roman", 16));
  Label3->adjustSize();

  Edit1 = new QLineEdit(Panel1);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setGeometry(8, 36, 299, 23);
  Edit1->setFont(PixelFont("Times New Roman", 13));

  Button2 = new QPushButton(QStringLiteral("Change Directory"), Panel1);
  Button2->setObjectName(QStringLiteral("Button2"));
  Button2->setGeometry(101, 65, 111, 25);
  Button2->setFont(PixelFont("Times New Roman", 13));
  connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);

  Button1 = new QPushButton(QStringLiteral("Install"), Panel1);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(48, 106, 217, 47);
  Button1->setFont(PixelFont("Times New Roman", 24));
  connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);

  BrowseFolder1 = new TBrowseFolder(this);
  BrowseFolder1->SetTitle("Choose a directory:");
  BrowseFolder1->SetFlags({bfFileSysDirsOnly, bfDontGoBelowDomain, bfStatusText});
  BrowseFolder1->SetShowPathInStatusArea(true);
  BrowseFolder1->SetRootFolder(foMyComputer);
  BrowseFolder1->SetCustomButtonCaption("&Path");
  BrowseFolder1->SetSyncCustomButton(true);

  // VerInfo writes into VersionLabel, and FileVersionText depends on this link.
  VerInfo = new TVersionInfoResource(this);
  VerInfo->SetVersionLabel(VersionLabel);
  VerInfo->Loaded();
}

TForm1::~TForm1() = default;

void TForm1::Button2Click() {
  // A cancel or an empty choice leaves the folder in the edit box as it was.
  if (BrowseFolder1->Execute() && !BrowseFolder1->Directory().empty())
    Edit1->setText(FromAnsi(BrowseFolder1->Directory()));
}

void TForm1::FormCreate(const std::vector<std::string> &arguments) {
  try {
    CreateSteps(arguments);
  } catch (const std::exception &e) {
    // Keeps a stop reason that was recorded earlier rather than overwriting it.
    if (Stopped.empty()) Stopped = e.what();
    MessageBox(e.what(), ToAnsi(QApplication::applicationName()), MB_OK | MB_ICONERROR);
  }
}

void TForm1::CreateSteps(const std::vector<std::string> &arguments) {
  // Agreed starts out true, so a script with no licence text goes straight on.
  Agreed = true;
  Finished = false;

  for (const std::string &a : arguments) {
    // Only the first argument that starts with "-u" is used, and the rest of it is the script
    // name: "-uSetup.ini" gives "Setup.ini". Finished is set before RunUninstall runs, so it holds
    // even if RunUninstall throws.
    if (a.compare(0, 2, "-u") != 0) continue;
    Finished = true;
    RunUninstall(*this, *this, a.substr(2));
    return;
  }

  SourceDir = CurrentSourceFolder();
  Script = std::make_unique<TIniFile>(SourceDir + "\\install.ini");

  const ScriptMain main = ReadScriptMain(*Script);
  if (!main.licenseTxt.empty()) {
    TForm2 agreement(this);
    // licenseTxt is appended to SourceDir with no separator added.
    const std::string file = SourceDir + main.licenseTxt;
    agreement.LoadAgreement(NativePath(file), file);
    ShowModal(agreement);
    Agreed = agreement.Agreed;
  }
  // Declining returns with the window still 640x480 and the panel hidden.
  if (!Agreed) return;

  Version = main.version;
  ProgramName = main.programName;
  SetupName = main.setupName;
  UninstallIniName = main.uninstallIniName;

  setWindowTitle(FromAnsi(ProgramName + " Install"));
  Edit1->setText(FromAnsi(main.defaultInstallDir));
  Label1->setText(FromAnsi("Welcome to Brightmoor's " + ProgramName + ". Version " + Version));
  Label2->setText(Label1->text());

  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  move(0, 0);
  resize(screen.width(), screen.height());
  // Centres the 313x175 panel: on a 1920x1080 screen it goes to (803, 452).
  Panel1->move((screen.width() - Panel1->width()) / 2, (screen.height() - Panel1->height()) / 2);

  InstalledCheck();
}

void TForm1::InstalledCheck() {
  const ScriptMain main = ReadScriptMain(*Script);
  TRegistry reg(ScriptRoot(main.installDirRoot));
  // With no key, this is a fresh install: the default folder is put back and the panel shown.
  if (!reg.OpenKey(main.key, false)) {
    Edit1->setText(FromAnsi(main.defaultInstallDir));
    Panel1->show();
    return;
  }
  std::string folder = reg.ReadString(main.folderValueName);
  if (folder.empty()) {
    // With no folder value, the outdated value is tried. If that folder still holds outDatedExe,
    // the run stops with a notice.
    folder = reg.ReadString(main.outDatedString);
    if (!folder.empty() && FileExists(folder + "\\" + main.outDatedExe)) {
      reg.CloseKey();
      Stopped = ProgramName + " is already installed. Please uninstall the previous version.";
      ShowMessage(Stopped);
      close();
      Finished = true;
      return;
    }
  }
  reg.CloseKey();
  // A missing folder or a missing exe counts as not installed, and the panel shows the folder set
  // in CreateSteps.
  if (folder.empty() || !FileExists(folder + "\\" + main.exeName)) {
    Panel1->show();
    return;
  }
  // Installed: the update reaches the folder the product is in.
  RegisteredDir = folder;
  CheckForUpdates();
  // A flag of zero ends the run after the update check. Any other value goes on to CompleteUpdate
  // from the current source folder.
  if (ReadPreInstallFlag(*Script) == 0) {
    ShowMessage(ProgramName + " is already installed");
    close();
    Finished = true;
    return;
  }
  SourceDir = CurrentSourceFolder();
  // Keeps only the drive letter, for example "D" from "D:\Setup".
  CurrentDrive = SourceDir.substr(0, 1);
  CompleteUpdate(*this, *this);
  ShowMessage("Installation complete");
  close();
  Finished = true;
}

void TForm1::CheckForUpdates() {
  Label3->hide();
  Button2->hide();
  Button1->hide();
  Edit1->hide();
  Panel1->show();
  SetCaption("Checking for Updates...");
  // Pumps events so that the caption is painted before RunUpdate takes over.
  ProcessMessages();
  RunUpdate(*this, *this, RegisteredDir);
  SetCaption("");
  Panel1->hide();
}

void TForm1::Button1Click() {
  // The folder controls are hidden before the run, so they cannot be clicked again while the run
  // pumps events.
  Label3->hide();
  Button2->hide();
  Button1->hide();
  Edit1->hide();
  try {
    // The window closes only when the run ends as Completed; any other end leaves it open.
    if (RunInstall(*this, *this, ToAnsi(Edit1->text()), Limits) == RunEnd::Completed) close();
  } catch (const std::exception &e) {
    // The run ends here; what it did stays done and the window stays open.
    if (Stopped.empty()) Stopped = e.what();
    MessageBox(e.what(), ToAnsi(QApplication::applicationName()), MB_OK | MB_ICONERROR);
  }
  // OnRunEnd is called on every path, including after an error.
  if (OnRunEnd) OnRunEnd();
}

bool TForm1::IsDoneNotice(const std::string &text) const {
  // The comparison is exact and case-sensitive. The last text is built from the current
  // ProgramName, so it only matches once CreateSteps has set that name.
  return text == "Install Complete" || text == "Installation complete" || text == ProgramName + " is already installed";
}

void TForm1::SetCaption(const std::string &text) { Panel1->setText(FromAnsi(text)); }

std::string TForm1::Caption() const { return ToAnsi(Panel1->text()); }

void TForm1::ProcessMessages() { QApplication::processEvents(); }

std::string TForm1::FileVersionText(const std::string &nativeFile) {
  // Points VerInfo at the file and reads the hidden label straight afterwards.
  VerInfo->SetFilename(nativeFile);
  return ToAnsi(VersionLabel->text());
}

void TForm1::Sleep(int ms) { SleepMs(ms); }

std::int64_t TForm1::NowMs() { return SteadyNowMs(); }

void TForm1::paintEvent(QPaintEvent *event) {
  QMainWindow::paintEvent(event);
  QPainter painter(this);
  // The bands span the window's outer size, as the form paints them.
  const QRect outer = frameGeometry();
  const int w = outer.width(), h = outer.height();
  for (int i = 0; i < 256; ++i) {
    // Splits the height into 256 bands that fade from blue 255 at the top to 0 at the bottom. With
    // h = 480, band 0 covers rows 0-1 and band 1 covers rows 2-3, and the last band ends at row
    // 480 with no gap.
    const int top = MulDiv(i, h, 256);
    const int bottom = MulDiv(i + 1, h, 256);
    painter.fillRect(QRect(0, top, w, bottom - top), QColor(0, 0, 255 - i));
  }
}

}  // namespace kestrel
