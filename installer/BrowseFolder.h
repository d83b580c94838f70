// TBrowseFolder: the folder picker. A modal dialog with a tree over the
// machine's drives (a "My Computer" level listing the drives of the prefix's
// drive table, then their folders), a title, a status line with the selected
// path shortened to 35 characters, an optional custom push button or check
// box, and OK enabled only while the selection is a file-system folder.
#pragma once

#include <QAbstractButton>
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QTreeWidgetItem>

#include <cstdint>
#include <functional>
#include <set>
#include <string>

namespace kestrel {

// Shortens `path` to at most `maxLen` characters where it can: keeps the
// first part, puts `filler` for the second and drops parts after the filler
// until the rest fits (or only three parts remain). A path of fewer than
// three parts comes back whole.
std::string ShortenPath(const std::string &path, const std::string &separator, const std::string &filler,
                        std::size_t maxLen);

enum TBrowseInfoFlags {
  bfFileSysDirsOnly,    // BIF_RETURNONLYFSDIRS 1
  bfDontGoBelowDomain,  // BIF_DONTGOBELOWDOMAIN 2
  bfStatusText,         // BIF_STATUSTEXT 4
  bfFileSysAncestors,   // BIF_RETURNFSANCESTORS 8
  bfBrowseForComputer,  // BIF_BROWSEFORCOMPUTER 4096
  bfBrowseForPrinter,   // BIF_BROWSEFORPRINTER 8192
};
using TBrowseInfoFlagSet = std::set<TBrowseInfoFlags>;
// The flags combined as the shell's browse flags.
std::uint32_t BrowseFlagsValue(const TBrowseInfoFlagSet &flags);

// The folder at the top of the tree.
enum TSHFolders {
  foDesktop,
  foDesktopExpanded,  // no root: the whole desktop, opened
  foPrograms,
  foControlPanel,
  foPrinters,
  foPersonal,
  foFavorites,
  foStartup,
  foRecent,
  foSendto,
  foRecycleBin,
  foStartMenu,
  foDesktopDirectory,
  foMyComputer,
  foNetwork,
  foNetworkNeighborhood,
  foFonts,
  foTemplates,
};
// The shell's special-folder number (CSIDL); -1 for foDesktopExpanded.
int SpecialFolderId(TSHFolders folder);

enum TCustomButtonType { btPushButton, btCheckBox };

class TBrowseFolder;
// The dialog handle is the open dialog; the item list is the selected tree
// item.
using TBrowserInitializedEvent = std::function<void(TBrowseFolder &sender, QDialog *dialogHandle)>;
using TSelectionChangedEvent = std::function<void(TBrowseFolder &sender, QDialog *dialogHandle,
                                                  QTreeWidgetItem *itemIdList, const std::string &directory)>;
using TCustomButtonClickEvent = std::function<void(TBrowseFolder &sender, QDialog *dialogHandle)>;

class TBrowseFolder : public QObject {
  Q_OBJECT

 public:
  explicit TBrowseFolder(QObject *owner = nullptr);
  ~TBrowseFolder() override;

  // Shows the dialog modally; true when the user confirmed a folder, which
  // is then in Directory. Cancelled, Directory keeps its value.
  bool Execute();

  // The chosen folder in Windows form ("C:\", "D:\Courses"); when the dialog
  // opens on an existing folder, that folder is selected.
  const std::string &Directory() const { return directory_; }
  void SetDirectory(const std::string &value) { directory_ = value; }
  const std::string &Title() const { return title_; }
  void SetTitle(const std::string &value) { title_ = value; }
  const TBrowseInfoFlagSet &Flags() const { return flags_; }
  void SetFlags(const TBrowseInfoFlagSet &value) { flags_ = value; }
  bool ShowPathInStatusArea() const { return showPathInStatusArea_; }
  void SetShowPathInStatusArea(bool value) { showPathInStatusArea_ = value; }
  TSHFolders RootFolder() const { return rootFolder_; }
  void SetRootFolder(TSHFolders value) { rootFolder_ = value; }

  bool CustomButtonVisible() const { return customButtonVisible_; }
  void SetCustomButtonVisible(bool value) { customButtonVisible_ = value; }
  bool CustomButtonEnabled() const { return customButtonEnabled_; }
  // Also enables or disables the live button while the dialog is open.
  void SetCustomButtonEnabled(bool value);
  const std::string &CustomButtonCaption() const { return customButtonCaption_; }
  // Also changes the live button's text while the dialog is open.
  void SetCustomButtonCaption(const std::string &value);
  std::int32_t CustomButtonWidth() const { return customButtonWidth_; }
  // 0 or less stores 75.
  void SetCustomButtonWidth(std::int32_t value);
  TCustomButtonType CustomButtonType() const { return customButtonType_; }
  void SetCustomButtonType(TCustomButtonType value) { customButtonType_ = value; }
  // The check box's state; taken from the box when the dialog is confirmed.
  bool CustomButtonChecked() const { return customButtonChecked_; }
  void SetCustomButtonChecked(bool value) { customButtonChecked_ = value; }
  // The custom button is enabled exactly when OK is.
  bool SyncCustomButton() const { return syncCustomButton_; }
  void SetSyncCustomButton(bool value) { syncCustomButton_ = value; }

  TBrowserInitializedEvent OnInitialized;
  TSelectionChangedEvent OnSelectionChanged;
  TCustomButtonClickEvent OnCustomButtonClick;

  // Valid only while the dialog is open.
  QDialog *DialogHandle() const { return dialog_; }
  QAbstractButton *ButtonHandle() const { return button_; }
  // The window the dialog belongs to; when unset, the owner's window or the
  // program's main window.
  QWidget *OwnerHandle() const { return ownerHandle_; }
  void SetOwnerHandle(QWidget *window) { ownerHandle_ = window; }
  // The chosen item's display name and icon index.
  const std::string &DisplayName() const { return displayName_; }
  int IconIndex() const { return iconIndex_; }
  // The path of the item selected while the dialog is open.
  const std::string &SelectionPath() const { return selectionPath_; }

  // Routines of the open dialog.
  void CenterOverForeground(QDialog *dialog);
  // Selects the folder `path` (Windows form) in the tree, opening the levels
  // above it; false when there is no such folder.
  bool SetSelection(QDialog *dialog, const std::string &path);
  void EnableOK(QDialog *dialog, bool enabled);
  void CreateCustomButton(QDialog *dialog);

 private:
  QWidget *OwnerWindow() const;
  void DialogInitialized(QDialog *dialog);
  void SelectionChanged(QDialog *dialog, QTreeWidgetItem *item);
  void CustomButtonClicked(QDialog *dialog);
  void Confirm(QDialog *dialog);

  std::string directory_;
  std::string title_;
  TBrowseInfoFlagSet flags_{bfFileSysDirsOnly, bfStatusText};
  bool showPathInStatusArea_ = false;
  TSHFolders rootFolder_ = foDesktopExpanded;
  bool customButtonVisible_ = false;
  bool customButtonEnabled_ = true;
  std::string customButtonCaption_;
  std::int32_t customButtonWidth_ = 75;
  TCustomButtonType customButtonType_ = btPushButton;
  bool customButtonChecked_ = false;
  bool syncCustomButton_ = false;

  QPointer<QDialog> dialog_;
  QPointer<QAbstractButton> button_;
  QPointer<QWidget> ownerHandle_;
  std::string displayName_;
  int iconIndex_ = 0;
  std::string selectionPath_;
};

}  // namespace kestrel
