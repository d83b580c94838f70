// TSteps: the floating list of the current challenge's steps, docked beside
// the main window. Created once at start-up and reached through the global
// reference Steps.
#pragma once

#include <QWidget>

#include <cstdint>
#include <string>

class QLabel;

namespace kestrel::player {

class TSpecialListBox;
class TSpeedButton;

class TSteps : public QWidget {
  Q_OBJECT
 public:
  explicit TSteps(QWidget *parent = nullptr);

  // Empties the list.
  void Clear();
  // Appends a two-part row: Prefix in the section font, then Text.
  void AddStep(const std::string &Prefix, const std::string &Text);

  // Docks the window (right edge 15 pixels inside the main window's, top
  // 127 below its top); showing also sets Tag to 0.
  void FormShow();
  void Reposition();
  // The window's own buttons: flips Tag and hides the window when Tag was 1.
  void btnStepsClick();

  int Tag = 0;
  QWidget *Panel1 = nullptr;
  TSpeedButton *btnSteps = nullptr;
  QLabel *lblTitle = nullptr;
  TSpecialListBox *ListBox1 = nullptr;
  QWidget *Panel2 = nullptr;
  TSpeedButton *btnClose = nullptr;

 protected:
  void showEvent(QShowEvent *event) override;
};

extern TSteps *Steps;

}  // namespace kestrel::player
