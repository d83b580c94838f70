/*
 * Runs the skin chooser. Each time the dialog is shown, the list is refilled from
 * Form1->GraphicDir and the entry matching the current SkinDir is selected. Clicking an entry
 * applies that skin through LoadSkin first. Only if it loads are Form1->SkinDir and the registry
 * value updated; then the dialog closes, while a failed load leaves the dialog open and the old
 * skin in place.
 */
#include "skins/uSelectSkin.h"

#include <QListWidget>
#include <QVBoxLayout>

#include "Codec.h"
#include "Messages.h"
#include "Registry.h"
#include "dialogs/PictureDialog.h"
#include "screens/uLantern.h"
#include "skins/uDriveSearch.h"
#include "skins/uLoadSkins.h"

namespace kestrel::player {

TSelectSkinForm *SelectSkinForm = nullptr;

TSelectSkinForm::TSelectSkinForm(QWidget *parent) : QDialog(parent) {
  setObjectName("SelectSkinForm");
  setWindowTitle("Select Skin");
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setFixedSize(248, 220);
  ListBox1 = new QListWidget(this);
  ListBox1->setObjectName("ListBox1");
  ListBox1->setSortingEnabled(false);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(ListBox1);
  connect(ListBox1, &QListWidget::itemClicked, this, [this] { ListBox1Click(); });
}

void TSelectSkinForm::showEvent(QShowEvent *event) {
  FormShow();
  QDialog::showEvent(event);
}

void TSelectSkinForm::FormShow() {
  CentreOnScreen(this);
  ListBox1->clear();
  if (!Form1) return;
  ListSubDirs(Form1->GraphicDir, ListBox1);
  const std::string &skin = Form1->SkinDir;
  // SkinDir is kept with a trailing backslash, as ListBox1Click stores it, so "Blue\" is matched
  // against the list item "Blue"; a SkinDir without the backslash selects nothing.
  if (!skin.empty() && skin.back() == '\\') {
    auto found = ListBox1->findItems(FromAnsi(skin.substr(0, skin.size() - 1)), Qt::MatchExactly);
    if (!found.isEmpty()) ListBox1->setCurrentItem(found.front());
  }
}

void TSelectSkinForm::ListBox1Click() {
  QListWidgetItem *item = ListBox1->currentItem();
  if (!item || !Form1) return;
  const std::string chosen = ToAnsi(item->text()) + "\\";
  // Load first; the choice is remembered only when the skin loaded whole, so
  // a broken skin never reaches the next start.
  std::string error;
  if (!LoadSkin(Form1->GraphicDir, chosen, &error)) {
    ShowMessage("The skin \"" + ToAnsi(item->text()) + "\" cannot be used; the current skin stays.\n" + error);
    return;
  }
  Form1->SkinDir = chosen;
  std::string why;
  // A failure to store the choice, whether the key won't open or a RegistryError is thrown, is
  // only reported: the skin is already applied and SkinDir already set for this run.
  try {
    TRegistry reg(HKEY_LOCAL_MACHINE);
    if (reg.OpenKey(kProgramKey, false)) reg.WriteString("SkinDir", chosen);
    else why = std::string("the program key ") + kProgramKey + " cannot be opened";
  } catch (const RegistryError &e) {
    why = e.what();
  }
  if (!why.empty()) ShowMessage("The chosen skin could not be remembered for the next start: " + why + ".");
  close();
}

}  // namespace kestrel::player
