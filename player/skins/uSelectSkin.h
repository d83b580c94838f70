// TSelectSkinForm: the skin chooser: lists the skins root's subfolders; a
// choice is kept (SkinDir) only once that skin has loaded whole.
#pragma once

#include <QDialog>

class QListWidget;

namespace kestrel::player {

class TSelectSkinForm : public QDialog {
  Q_OBJECT
 public:
  explicit TSelectSkinForm(QWidget *parent = nullptr);
  QListWidget *ListBox1 = nullptr;
  void FormShow();
  void ListBox1Click();

 protected:
  void showEvent(QShowEvent *event) override;
};
extern TSelectSkinForm *SelectSkinForm;

}  // namespace kestrel::player
