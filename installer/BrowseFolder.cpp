/*
 * Builds and runs a modal folder picker with the layout of the shell's Browse for Folder box.
 * Execute builds a tree whose top comes from RootItem. A folder's subfolders are read only when it
 * is first expanded or searched, and kListedRole marks folders already read. A ShowHook runs
 * DialogInitialized at the first show: it centres the dialog, preselects directory_ through
 * FindFolder and adds the optional custom button. SelectionChanged keeps selectionPath_, the
 * status text and the enabled state of OK in step. dialog_ and button_ point at live widgets only
 * while Execute runs. Each item carries a Windows-style path for callers and a native path for
 * file-system access.
 */
#include "BrowseFolder.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTreeWidget>

#include <algorithm>
#include <functional>
#include <utility>
#include <filesystem>
#include <vector>

#include "CaseFold.h"
#include "Codec.h"
#include "Paths.h"
#include "Prefix.h"
#include "Registry.h"

namespace kestrel {
namespace {

// Tree items carry their Windows path (empty for an item that is no
// file-system folder, such as "My Computer"), their native folder, and
// whether their subfolders have been listed.
constexpr int kPathRole = Qt::UserRole;
constexpr int kNativeRole = Qt::UserRole + 1;
// Set to true once an item's subfolders have been added, and at creation for items without a
// native folder, so no item is ever listed twice.
constexpr int kListedRole = Qt::UserRole + 2;

// Icon numbers of the system icon list for what the tree shows.
constexpr int kFolderIcon = 3;
constexpr int kDriveIcon = 8;
constexpr int kComputerIcon = 15;
constexpr int kDesktopIcon = 34;
// Holds the item's icon number, which Execute hands back as iconIndex_.
constexpr int kIconRole = Qt::UserRole + 3;

// The width used when SetCustomButtonWidth gets zero or a negative value.
constexpr std::int32_t kDefaultButtonWidth = 75;
constexpr int kCustomButtonId = 255;

// A null item gives an empty path, so callers can pass a tree with no current item. ItemNative
// below expects a non-null item.
std::string ItemPath(const QTreeWidgetItem *item) {
  return item ? item->data(0, kPathRole).toByteArray().toStdString() : std::string();
}

std::string ItemNative(const QTreeWidgetItem *item) { return item->data(0, kNativeRole).toByteArray().toStdString(); }

bool IsDirectory(const std::string &native) {
  std::error_code error;
  // The error_code overload returns false for a missing or unreadable path instead of throwing.
  return std::filesystem::is_directory(native, error);
}

// The subfolder names of a native folder, sorted as the shell sorts them
// (without regard to case).
std::vector<std::string> Subfolders(const std::string &native, bool firstOnly) {
  std::vector<std::string> names;
  std::error_code error;
  // A folder that cannot be opened gives an empty list. An error while iterating ends the loop but
  // keeps the names already read.
  std::filesystem::directory_iterator it(native, std::filesystem::directory_options::skip_permission_denied, error);
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    std::error_code typeError;
    if (!it->is_directory(typeError)) continue;
    names.push_back(it->path().filename().string());
    // With firstOnly, reading stops at the first subfolder, which is enough to decide whether an
    // expander is shown.
    if (firstOnly) break;
  }
  // Characters are compared through FoldAnsi, so "apps" sorts before "Bin".
  std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return FoldAnsi(x) < FoldAnsi(y); });
  });
  return names;
}

// The picture the tree shows for an icon number.
QIcon IconPicture(int icon) {
  // The folder picture is used for kFolderIcon and for any other number not listed below.
  QStyle::StandardPixmap picture = QStyle::SP_DirIcon;
  switch (icon) {
    case kDriveIcon: picture = QStyle::SP_DriveHDIcon; break;
    case kComputerIcon: picture = QStyle::SP_ComputerIcon; break;
    case kDesktopIcon: picture = QStyle::SP_DesktopIcon; break;
    default: break;
  }
  return QApplication::style()->standardIcon(picture);
}

QTreeWidgetItem *NewItem(const std::string &caption, const std::string &path, const std::string &native, int icon) {
  auto *item = new QTreeWidgetItem(QStringList{FromAnsi(caption)});
  item->setData(0, kPathRole, QByteArray::fromStdString(path));
  item->setData(0, kNativeRole, QByteArray::fromStdString(native));
  item->setData(0, kIconRole, icon);
  item->setIcon(0, IconPicture(icon));
  // A folder shows its expander only when it has subfolders.
  if (!native.empty()) {
    // Deciding whether to show the expander costs one directory read for each folder item created.
    item->setChildIndicatorPolicy(Subfolders(native, true).empty() ? QTreeWidgetItem::DontShowIndicator
                                                                   : QTreeWidgetItem::ShowIndicator);
  } else {
    // An item with no native folder is marked as listed, so expanding it never tries to read the
    // disk.
    item->setData(0, kListedRole, true);
  }
  return item;
}

void ListSubfolders(QTreeWidgetItem *item) {
  if (item->data(0, kListedRole).toBool()) return;
  item->setData(0, kListedRole, true);
  const std::string path = ItemPath(item);
  const std::string native = ItemNative(item);
  // A drive path already ends in a backslash, so "C:\" gives the child "C:\Windows", while
  // "C:\Windows" gives "C:\Windows\System". Native child paths are joined with "/".
  const std::string stem = !path.empty() && path.back() == '\\' ? path : path + "\\";
  for (const std::string &name : Subfolders(native, false))
    item->addChild(NewItem(name, stem + name, native + "/" + name, kFolderIcon));
}

QTreeWidgetItem *MyComputerItem() {
  QTreeWidgetItem *computer = NewItem("My Computer", "", "", kComputerIcon);
  // Probes every letter from A to Z. Letters with no native folder, or whose folder is not a
  // directory, are skipped. Drive C becomes the caption "(C:)" with the path "C:\".
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::string folder = DriveFolder(letter);
    if (folder.empty() || !IsDirectory(folder)) continue;
    const std::string drive = std::string(1, letter) + ":";
    computer->addChild(NewItem("(" + drive + ")", drive + "\\", folder, kDriveIcon));
  }
  return computer;
}

// A special folder of the user's shell ("Personal", "Start Menu", ...) as the
// registry's Shell Folders key records it; empty when it is not recorded or
// does not exist.
std::string ShellFolder(const char *valueName) {
  try {
    TRegistry reg(HKEY_CURRENT_USER);
    if (!reg.OpenKeyReadOnly("\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders")) return {};
    // Trailing backslashes are removed, but a root such as "C:\" keeps its own, because the loop
    // stops at three characters.
    std::string path = reg.ReadString(valueName);
    while (path.size() > 3 && path.back() == '\\') path.pop_back();
    const std::optional<std::string> native = TryNativePath(path);
    // Returns the Windows form of the path, and only when it maps to an existing native directory.
    return native && IsDirectory(*native) ? path : std::string();
  } catch (const RegistryError &) {
    return {};
  }
}

QTreeWidgetItem *SpecialFolderItem(const char *caption, const char *valueName) {
  const std::string path = valueName ? ShellFolder(valueName) : std::string();
  // With no registry value, or no such folder, the item has an empty path. It cannot be chosen,
  // because OK stays disabled, and it cannot be expanded.
  if (path.empty()) return NewItem(caption, "", "", kFolderIcon);
  // ShellFolder returns a non-empty path only when TryNativePath produced a value, so the
  // dereference always has one.
  return NewItem(caption, path, *TryNativePath(path), kFolderIcon);
}

// The top of the tree for a root folder.
QTreeWidgetItem *RootItem(TSHFolders root) {
  // foDesktop and foDesktopExpanded build the same tree; they differ only in what Execute expands.
  switch (root) {
    case foDesktop:
    case foDesktopExpanded: {
      // The top of the shell's namespace, holding the computer and its drives.
      QTreeWidgetItem *desktop = NewItem("Desktop", "", "", kDesktopIcon);
      desktop->addChild(MyComputerItem());
      return desktop;
    }
    case foMyComputer: return MyComputerItem();
    case foPrograms: return SpecialFolderItem("Programs", "Programs");
    case foPersonal: return SpecialFolderItem("My Documents", "Personal");
    case foFavorites: return SpecialFolderItem("Favorites", "Favorites");
    case foStartup: return SpecialFolderItem("Startup", "Startup");
    case foRecent: return SpecialFolderItem("Recent", "Recent");
    case foSendto: return SpecialFolderItem("SendTo", "SendTo");
    case foStartMenu: return SpecialFolderItem("Start Menu", "Start Menu");
    case foDesktopDirectory: return SpecialFolderItem("Desktop", "Desktop");
    case foFonts: return SpecialFolderItem("Fonts", "Fonts");
    case foTemplates: return SpecialFolderItem("Templates", "Templates");
    case foControlPanel: return SpecialFolderItem("Control Panel", nullptr);
    case foPrinters: return SpecialFolderItem("Printers", nullptr);
    case foRecycleBin: return SpecialFolderItem("Recycle Bin", nullptr);
    case foNetwork: return SpecialFolderItem("Entire Network", nullptr);
    case foNetworkNeighborhood: return SpecialFolderItem("NetHood", "NetHood");
  }
  // Any value the switch does not cover falls back to My Computer.
  return MyComputerItem();
}

// "c:" and "C:\x\" as "C:\" and "C:\x", for comparing.
std::string NormalFolder(std::string path) {
  // "c:" becomes "c:\", and "C:\x\\" becomes "C:\x". "C:\" is kept, because the loop stops at
  // three characters.
  if (path.size() == 2 && path[1] == ':') path += '\\';
  while (path.size() > 3 && path.back() == '\\') path.pop_back();
  return path;
}

bool IsBelow(const std::string &folder, const std::string &path) {
  // folder must be non-empty; FindFolder only passes paths it has checked. The test ignores case.
  // For folder "C:\x", "C:\x\y" counts as below and "C:\xy" does not, because the stem includes
  // the backslash.
  const std::string stem = folder.back() == '\\' ? folder : folder + "\\";
  return path.size() > stem.size() && SameTextAnsi(std::string_view(path).substr(0, stem.size()), stem);
}

// The item for `target` below `item`, listing the folders on the way.
QTreeWidgetItem *FindFolder(QTreeWidgetItem *item, const std::string &target) {
  const std::string path = ItemPath(item);
  // Items with an empty path, such as Desktop and My Computer, only pass the search on to their
  // children. A folder that is neither the target nor above it returns at once, so only folders on
  // the way to the target get listed.
  if (!path.empty()) {
    if (SameTextAnsi(NormalFolder(path), target)) return item;
    if (!IsBelow(NormalFolder(path), target)) return nullptr;
    ListSubfolders(item);
  }
  // Where several names match without regard to case, the exact one wins.
  QTreeWidgetItem *found = nullptr;
  for (int i = 0; i < item->childCount(); ++i) {
    QTreeWidgetItem *hit = FindFolder(item->child(i), target);
    // The first match is kept unless a later one has exactly the target's spelling.
    if (hit && (!found || ItemPath(hit) == target)) found = hit;
  }
  return found;
}

// Calls `onShow` once, at the first show event of the watched dialog.
class ShowHook : public QObject {
 public:
  // The dialog is the hook's parent, so the hook is destroyed along with the dialog.
  ShowHook(QDialog *dialog, std::function<void()> onShow) : QObject(dialog), onShow_(std::move(onShow)) {
    dialog->installEventFilter(this);
  }

  bool eventFilter(QObject *, QEvent *event) override {
    // exchange empties onShow_ before the call, so the callback runs at most once. Returning false
    // lets the dialog still handle the show event itself.
    if (event->type() == QEvent::Show && onShow_) std::exchange(onShow_, nullptr)();
    return false;
  }

 private:
  std::function<void()> onShow_;
};

template <typename T>
T *Find(QDialog *dialog, const char *name) {
  // Looks widgets up by the object names Execute gives them. A null dialog gives null.
  return dialog ? dialog->findChild<T *>(QString::fromLatin1(name)) : nullptr;
}

}  // namespace

// Keeps the first part, replaces the second with filler, then drops the parts after the filler
// until the text fits or only three parts remain. With maxLen 20, "C:\aaa\bbb\ccc\ddd\eee" (22
// characters) becomes "C:\...\bbb\ccc\ddd\eee" (still 22) and then "C:\...\ccc\ddd\eee" (18). A
// path with fewer than three parts is returned unchanged, however long.
std::string ShortenPath(const std::string &path, const std::string &separator, const std::string &filler,
                        std::size_t maxLen) {
  if (path.size() <= maxLen || separator.empty()) return path;
  std::vector<std::string> parts;
  for (size_t start = 0;;) {
    const size_t at = path.find(separator, start);
    parts.push_back(path.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + separator.size();
  }
  if (parts.size() < 3) return path;
  parts[1] = filler;
  const auto join = [&] {
    std::string text = parts[0];
    for (size_t i = 1; i < parts.size(); ++i) text += separator + parts[i];
    return text;
  };
  std::string result = join();
  while (result.size() > maxLen && parts.size() > 3) {
    parts.erase(parts.begin() + 2);
    result = join();
  }
  return result;
}

// Each flag ORs in its own bit, so an empty set gives 0.
std::uint32_t BrowseFlagsValue(const TBrowseInfoFlagSet &flags) {
  std::uint32_t value = 0;
  for (TBrowseInfoFlags f : flags) {
    switch (f) {
      case bfFileSysDirsOnly: value |= 1; break;
      case bfDontGoBelowDomain: value |= 2; break;
      case bfStatusText: value |= 4; break;
      case bfFileSysAncestors: value |= 8; break;
      case bfBrowseForComputer: value |= 4096; break;
      case bfBrowseForPrinter: value |= 8192; break;
    }
  }
  return value;
}

// foDesktopExpanded, and any value not listed, give -1.
int SpecialFolderId(TSHFolders folder) {
  switch (folder) {
    case foDesktop: return 0;
    case foDesktopExpanded: return -1;
    case foPrograms: return 2;
    case foControlPanel: return 3;
    case foPrinters: return 4;
    case foPersonal: return 5;
    case foFavorites: return 6;
    case foStartup: return 7;
    case foRecent: return 8;
    case foSendto: return 9;
    case foRecycleBin: return 10;
    case foStartMenu: return 11;
    case foDesktopDirectory: return 16;
    case foMyComputer: return 17;
    case foNetwork: return 18;
    case foNetworkNeighborhood: return 19;
    case foFonts: return 20;
    case foTemplates: return 21;
  }
  return -1;
}

TBrowseFolder::TBrowseFolder(QObject *owner) : QObject(owner) {}

TBrowseFolder::~TBrowseFolder() = default;

// The live button is changed only while a dialog exists (button_ is set). Otherwise the value is
// stored for the next CreateCustomButton.
void TBrowseFolder::SetCustomButtonEnabled(bool value) {
  customButtonEnabled_ = value;
  if (button_) button_->setEnabled(value);
}

void TBrowseFolder::SetCustomButtonCaption(const std::string &value) {
  customButtonCaption_ = value;
  if (button_) button_->setText(FromAnsi(value));
}

void TBrowseFolder::SetCustomButtonWidth(std::int32_t value) {
  // The width is read only when the button is created, so a change made while the dialog is open
  // has no visible effect.
  customButtonWidth_ = value > 0 ? value : kDefaultButtonWidth;
}

// The owner is chosen in this order: the explicit handle, then the window of a parent widget, then
// the first top-level main window, and otherwise none.
QWidget *TBrowseFolder::OwnerWindow() const {
  if (ownerHandle_) return ownerHandle_;
  if (auto *widget = qobject_cast<QWidget *>(parent())) return widget->window();
  for (QWidget *top : QApplication::topLevelWidgets())
    if (qobject_cast<QMainWindow *>(top)) return top;
  return nullptr;
}

bool TBrowseFolder::Execute() {
  // The dialog lives on the stack and owns every widget created below, so all of them are
  // destroyed when Execute returns.
  QDialog dialog(OwnerWindow());
  dialog.setWindowTitle(QStringLiteral("Browse for Folder"));
  dialog.setFixedSize(327, 305);

  auto *title = new QLabel(FromAnsi(title_), &dialog);
  title->setObjectName(QStringLiteral("title"));
  title->setTextFormat(Qt::PlainText);
  title->setWordWrap(true);
  title->setGeometry(12, 8, 303, 32);

  auto *status = new QLabel(&dialog);
  status->setObjectName(QStringLiteral("status"));
  status->setTextFormat(Qt::PlainText);
  status->setGeometry(12, 42, 303, 16);
  status->setVisible(flags_.count(bfStatusText) > 0);

  auto *tree = new QTreeWidget(&dialog);
  tree->setObjectName(QStringLiteral("tree"));
  tree->setHeaderHidden(true);
  tree->setGeometry(12, 62, 303, 198);
  tree->addTopLevelItem(RootItem(rootFolder_));
  QTreeWidgetItem *root = tree->topLevelItem(0);
  // foDesktopExpanded opens the desktop item and the My Computer item below it, and foMyComputer
  // opens the drive list.
  if (rootFolder_ == foDesktopExpanded || rootFolder_ == foMyComputer) {
    root->setExpanded(true);
    if (rootFolder_ == foDesktopExpanded && root->childCount() > 0) root->child(0)->setExpanded(true);
  }

  auto *ok = new QPushButton(QStringLiteral("OK"), &dialog);
  ok->setObjectName(QStringLiteral("ok"));
  ok->setGeometry(160, 270, 75, 23);
  ok->setDefault(true);
  auto *cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
  cancel->setObjectName(QStringLiteral("cancel"));
  cancel->setGeometry(240, 270, 75, 23);

  connect(tree, &QTreeWidget::itemExpanded, &dialog, [](QTreeWidgetItem *item) { ListSubfolders(item); });
  connect(tree, &QTreeWidget::currentItemChanged, &dialog,
          [this, &dialog](QTreeWidgetItem *current) { SelectionChanged(&dialog, current); });
  connect(ok, &QPushButton::clicked, &dialog, [this, &dialog] { Confirm(&dialog); });
  connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);

  // Set up as the dialog is about to appear: its window exists then, so the
  // placement knows its outer size, and nothing has been drawn yet. (A
  // native window forced earlier, by winId(), left the owner window
  // unpainted on X11 once the dialog had closed.)
  new ShowHook(&dialog, [&] {
    DialogInitialized(&dialog);
    // When directory_ selected nothing, the root becomes current. That fires SelectionChanged,
    // which sets the state of OK for the first time.
    if (!tree->currentItem()) tree->setCurrentItem(root);
  });

  const bool confirmed = dialog.exec() == QDialog::Accepted;
  if (confirmed) {
    QTreeWidgetItem *item = tree->currentItem();
    // The results change only on OK. The current item's Windows path, icon number and caption (at
    // most 259 characters) are recorded. On Cancel they keep their earlier values.
    directory_ = ItemPath(item);
    selectionPath_ = directory_;
    iconIndex_ = item ? item->data(0, kIconRole).toInt() : 0;
    displayName_ = item ? ToAnsi(item->text(0)).substr(0, 259) : std::string();
  }
  // Cleared because the stack dialog and its button are about to be destroyed. Setters called
  // after this only store their values.
  dialog_ = nullptr;
  button_ = nullptr;
  return confirmed;
}

void TBrowseFolder::DialogInitialized(QDialog *dialog) {
  dialog_ = dialog;
  CenterOverForeground(dialog);
  if (!directory_.empty()) {
    const std::optional<std::string> native = TryNativePath(directory_);
    // Preselects the folder only when directory_ maps to an existing native folder.
    if (native && IsDirectory(*native)) SetSelection(dialog, directory_);
  }
  if (customButtonVisible_) CreateCustomButton(dialog);
  // Runs last, so the handler already sees the preselected folder and the custom button.
  if (OnInitialized) OnInitialized(*this, dialog);
}

void TBrowseFolder::SelectionChanged(QDialog *dialog, QTreeWidgetItem *item) {
  selectionPath_ = ItemPath(item);
  if (showPathInStatusArea_) {
    if (auto *status = Find<QLabel>(dialog, "status"))
      status->setText(FromAnsi(ShortenPath(selectionPath_, "\\", "...", 35)));
  }
  // OK is enabled only for items with a Windows path, so entries such as My Computer cannot be
  // chosen.
  EnableOK(dialog, !selectionPath_.empty());
  if (OnSelectionChanged) OnSelectionChanged(*this, dialog, item, selectionPath_);
}

void TBrowseFolder::CenterOverForeground(QDialog *dialog) {
  QRect foreground;
  QWidget *active = QApplication::activeWindow();
  // The reference rectangle is the active window (if it is not this dialog), then the owner's
  // window, then the primary screen.
  if (active && active != dialog) foreground = active->frameGeometry();
  else if (dialog->parentWidget()) foreground = dialog->parentWidget()->window()->frameGeometry();
  else if (QScreen *screen = QGuiApplication::primaryScreen()) foreground = screen->geometry();
  const QRect own = dialog->frameGeometry();
  // Integer division rounds toward zero, as the placement asks.
  dialog->move(foreground.left() + foreground.width() / 2 - own.width() / 2,
               foreground.top() + foreground.height() / 4);
}

bool TBrowseFolder::SetSelection(QDialog *dialog, const std::string &path) {
  auto *tree = Find<QTreeWidget>(dialog, "tree");
  if (!tree || path.empty()) return false;
  const std::string target = NormalFolder(path);
  QTreeWidgetItem *found = nullptr;
  // The search stops at the first top-level item that contains the target.
  for (int i = 0; i < tree->topLevelItemCount() && !found; ++i) found = FindFolder(tree->topLevelItem(i), target);
  if (!found) return false;
  // Expands every ancestor so the found item is visible. Those ancestors were already listed by
  // FindFolder, so expanding them reads nothing more.
  for (QTreeWidgetItem *up = found->parent(); up; up = up->parent()) up->setExpanded(true);
  tree->setCurrentItem(found);
  tree->scrollToItem(found);
  return true;
}

void TBrowseFolder::EnableOK(QDialog *dialog, bool enabled) {
  if (auto *ok = Find<QPushButton>(dialog, "ok")) ok->setEnabled(enabled);
  // With syncCustomButton_, the custom button is enabled and disabled together with OK.
  if (syncCustomButton_) SetCustomButtonEnabled(enabled);
}

void TBrowseFolder::CreateCustomButton(QDialog *dialog) {
  QAbstractButton *button = nullptr;
  // btCheckBox makes a check box carrying the stored checked state; any other type makes a push
  // button.
  if (customButtonType_ == btCheckBox) {
    auto *box = new QCheckBox(FromAnsi(customButtonCaption_), dialog);
    box->setChecked(customButtonChecked_);
    button = box;
  } else {
    button = new QPushButton(FromAnsi(customButtonCaption_), dialog);
  }
  button->setObjectName(QStringLiteral("customButton"));
  button->setProperty("controlId", kCustomButtonId);
  // Placed at the left of the OK and Cancel row, at the same height as those buttons.
  button->setGeometry(12, 270, customButtonWidth_, 23);
  button->setFont(QApplication::font());
  button->setEnabled(customButtonEnabled_);
  // The button is created during the show event, when the dialog is already being shown, so it has
  // to be shown explicitly.
  button->show();
  connect(button, &QAbstractButton::clicked, dialog, [this, dialog] { CustomButtonClicked(dialog); });
  button_ = button;
}

void TBrowseFolder::CustomButtonClicked(QDialog *dialog) {
  if (OnCustomButtonClick) OnCustomButtonClick(*this, dialog);
}

void TBrowseFolder::Confirm(QDialog *dialog) {
  // The check box state is copied back only on OK, so Cancel leaves customButtonChecked_ as it
  // was.
  if (customButtonType_ == btCheckBox && button_) customButtonChecked_ = button_->isChecked();
  dialog->accept();
}

}  // namespace kestrel
