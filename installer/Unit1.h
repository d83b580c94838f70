// TForm1, the installer's main window: the state every run shares, its
// controls and gradient, the start-up that decides the job, and the Install
// button's run.
#pragma once

#include <QMainWindow>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "InstallRun.h"
#include "InstallerState.h"
#include "RunHost.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace kestrel {

class TBrowseFolder;
class TVersionInfoResource;

// The windows name the fonts of the system they were designed on; where one
// is missing, a font of its width stands in, so texts keep the room their
// places leave them. Called once before the first window is made.
void SubstituteDesignFonts();

class TForm1 : public QMainWindow, public TInstallerState, public RunHost {
  Q_OBJECT

 public:
  explicit TForm1(QWidget *parent = nullptr);
  ~TForm1() override;

  using TInstallerState::ExpandDirMacros;
  using TInstallerState::RootKeyFromName;

  // The creation handler: decides the job from the command line and the
  // script in the current folder, and finishes it when it needs no window
  // (uninstall, outdated or installed product, refused agreement). Errors
  // end it with an error box, as the class library's guard would.
  void FormCreate(const std::vector<std::string> &arguments);

  // "Change Directory": a confirmed folder replaces the install folder's
  // text; a cancelled picker leaves it alone.
  void Button2Click();
  // "Install": the install run; the window closes when it completes.
  void Button1Click();

  // The update run of an installed product.
  void CheckForUpdates();

  // Whether a message is one of the notices a run ends with when its job
  // is done ("Install Complete", ...); every other message tells of an
  // error.
  bool IsDoneNotice(const std::string &text) const;

  // How long the install run's waits go on at most.
  WaitLimits Limits;
  // Called when the install run has ended, done or not (Stopped says).
  std::function<void()> OnRunEnd;

  // Controls.
  QLabel *Label1 = nullptr;        // the welcome line's shadow
  QLabel *Label2 = nullptr;        // the welcome line
  QLabel *VersionLabel = nullptr;  // hidden: file versions read by VerInfo
  QLabel *Panel1 = nullptr;        // install panel; its caption is the progress line
  QLabel *Label3 = nullptr;
  QLineEdit *Edit1 = nullptr;      // the install folder
  QPushButton *Button2 = nullptr;  // "Change Directory"
  QPushButton *Button1 = nullptr;  // "Install"
  TBrowseFolder *BrowseFolder1 = nullptr;
  TVersionInfoResource *VerInfo = nullptr;

  // RunHost: the progress line is Panel1's caption.
  void SetCaption(const std::string &text) override;
  std::string Caption() const override;
  void ProcessMessages() override;
  std::string FileVersionText(const std::string &nativeFile) override;
  void Sleep(int ms) override;
  std::int64_t NowMs() override;

 protected:
  // 256 bands from blue at the top to black at the bottom.
  void paintEvent(QPaintEvent *event) override;

 private:
  void CreateSteps(const std::vector<std::string> &arguments);
  void InstalledCheck();

  // The folder the installed check found the product registered in.
  std::string RegisteredDir;
};

}  // namespace kestrel
