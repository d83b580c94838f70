// The folder picker in the offscreen platform: a tree over the mapped
// drives, OK and Cancel, reopening on the last folder, the custom button,
// the status line and the placement over the foreground window.
#include "BrowseFolder.h"
#include "Prefix.h"
#include "Registry.h"
#include "QtTestEnvironment.h"
#include "ScratchFolder.h"
#include "Unit1.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <filesystem>
#include <functional>

namespace kestrel {
namespace {

using testing::ScratchFolder;

// With a limit of 35, "C:\Program Files\Kestrel\Courses\Abc" is 36 characters, so parts after the
// first are dropped from the front and replaced by one "..." until the rest fits. The 36-character
// twoParts case has nothing between its first and last part to drop, so it stays whole.
TEST(ShortenPath, KeepsTheFirstPartAndAsManyLastPartsAsFit) {
  const std::string twoParts = "C:\\" + std::string(33, 'x');
  const std::string longLast = "C:\\a\\" + std::string(40, 'b');
  const struct {
    std::string path, shown;
  } cases[] = {
      {"C:\\Program Files\\Kestrel\\Courses\\Ab", "C:\\Program Files\\Kestrel\\Courses\\Ab"},  // 35: whole
      {twoParts, twoParts},                                                                 // 36, two parts
      {"C:\\Program Files\\Kestrel\\Courses\\Abc", "C:\\...\\Kestrel\\Courses\\Abc"},        // 36
      {"C:\\Program Files\\Vendor\\Kestrel\\Courses\\Intro1", "C:\\...\\Kestrel\\Courses\\Intro1"},  // 46, six
      {"C:\\Program Files\\Kestrel\\Courses\\Intro\\", "C:\\...\\Kestrel\\Courses\\Intro\\"},  // empty last part
      {longLast, "C:\\...\\" + std::string(40, 'b')},  // three parts stay, even too long
      {"", ""},
  };
  // The arguments are the separator, the text put in place of the dropped parts and the longest
  // length allowed.
  for (const auto &c : cases) EXPECT_EQ(ShortenPath(c.path, "\\", "...", 35), c.shown) << c.path;
  // "a/~/c/d" would be 7 characters, more than 5, so "c" is dropped as well; "a/~/d" is exactly 5.
  EXPECT_EQ(ShortenPath("a/b/c/d", "/", "~", 5), "a/~/d");
}

// A prefix with drive D: holding a few folders.
class BrowseFolderTest : public ::testing::Test {
 protected:
  // Drive D: maps onto the scratch "disc" folder; readme.txt is there so the tests can check that
  // plain files never appear in the tree.
  void SetUp() override {
    for (const char *folder : {"disc/Courses/Intro", "disc/Courses/Advanced/Part1", "disc/Setup"})
      std::filesystem::create_directories(scratch_.Path(folder));
    scratch_.Write("disc/readme.txt", "not a folder");
    MapDrive('D', scratch_.Path("disc"));
  }

  // Runs the dialog; `act` runs inside it once it is open and must close it.
  // A watchdog cancels a dialog left open.
  bool Run(TBrowseFolder &folder, std::function<void(QDialog *)> act) {
    // Execute blocks in the dialog's own event loop, so `act` is queued with a zero timer to run
    // once that loop starts. Both timers take the dialog as their context, so Qt drops them if the
    // dialog object is destroyed before they fire; the ten-second watchdog therefore fires only on
    // a dialog still alive.
    folder.OnInitialized = [act](TBrowseFolder &, QDialog *dialog) {
      QTimer::singleShot(0, dialog, [act, dialog] { act(dialog); });
      QTimer::singleShot(10000, dialog, [dialog] {
        ADD_FAILURE() << "the dialog was left open";
        dialog->reject();
      });
    };
    return folder.Execute();
  }

  static QTreeWidget *Tree(QDialog *dialog) { return dialog->findChild<QTreeWidget *>("tree"); }
  static QPushButton *Ok(QDialog *dialog) { return dialog->findChild<QPushButton *>("ok"); }
  static QPushButton *Cancel(QDialog *dialog) { return dialog->findChild<QPushButton *>("cancel"); }
  // Dereferences the label without a check, so every dialog these tests open must have a child
  // named "status".
  static std::string Status(QDialog *dialog) {
    return dialog->findChild<QLabel *>("status")->text().toStdString();
  }

  // Opens the tree level by level along the captions, as a user clicks.
  static QTreeWidgetItem *Open(QDialog *dialog, std::initializer_list<const char *> captions) {
    QTreeWidget *tree = Tree(dialog);
    QTreeWidgetItem *item = nullptr;
    for (const char *caption : captions) {
      QTreeWidgetItem *next = nullptr;
      const int count = item ? item->childCount() : tree->topLevelItemCount();
      for (int i = 0; i < count && !next; ++i) {
        QTreeWidgetItem *child = item ? item->child(i) : tree->topLevelItem(i);
        if (child->text(0) == QString::fromLatin1(caption)) next = child;
      }
      if (!next) {
        ADD_FAILURE() << "no item " << caption;
        return item;
      }
      item = next;
      item->setExpanded(true);
    }
    tree->setCurrentItem(item);
    return item;
  }

  static std::vector<std::string> Children(QTreeWidgetItem *item) {
    std::vector<std::string> names;
    for (int i = 0; i < item->childCount(); ++i) names.push_back(item->child(i)->text(0).toStdString());
    return names;
  }

  // The title, flags, "My Computer" root, "&Path" caption and sync setting are the configuration
  // most of these tests share.
  static TBrowseFolder &AsInstaller(TBrowseFolder &folder) {
    folder.SetTitle("Choose a directory:");
    folder.SetFlags({bfFileSysDirsOnly, bfDontGoBelowDomain, bfStatusText});
    folder.SetShowPathInStatusArea(true);
    folder.SetRootFolder(foMyComputer);
    folder.SetCustomButtonCaption("&Path");
    folder.SetSyncCustomButton(true);
    return folder;
  }

  ScratchFolder scratch_;
};

TEST_F(BrowseFolderTest, PickAFolderWithOkThenReopenOnIt) {
  TBrowseFolder folder;
  AsInstaller(folder);
  EXPECT_EQ(BrowseFlagsValue(folder.Flags()), 7u);
  std::vector<std::string> seen;
  folder.OnSelectionChanged = [&](TBrowseFolder &, QDialog *, QTreeWidgetItem *, const std::string &dir) {
    seen.push_back(dir);
  };
  const bool picked = Run(folder, [&](QDialog *dialog) {
    EXPECT_EQ(dialog->findChild<QLabel *>("title")->text().toStdString(), "Choose a directory:");
    QTreeWidgetItem *computer = Tree(dialog)->topLevelItem(0);
    EXPECT_EQ(computer->text(0).toStdString(), "My Computer");
    // OK starts disabled because the first selection is the root, which has no file-system path;
    // the same explains the empty first entry in `seen`.
    EXPECT_FALSE(Ok(dialog)->isEnabled());  // "My Computer" is no folder
    QTreeWidgetItem *d = Open(dialog, {"My Computer", "(D:)"});
    // Only Courses and Setup are listed, not readme.txt, in file-system order.
    EXPECT_EQ(Children(d), (std::vector<std::string>{"Courses", "Setup"}));  // folders only
    Open(dialog, {"My Computer", "(D:)", "Courses", "Intro"});
    EXPECT_TRUE(Ok(dialog)->isEnabled());
    EXPECT_EQ(Status(dialog), "D:\\Courses\\Intro");
    QTest::mouseClick(Ok(dialog), Qt::LeftButton);
  });
  ASSERT_TRUE(picked);
  EXPECT_EQ(folder.Directory(), "D:\\Courses\\Intro");
  EXPECT_EQ(folder.SelectionPath(), "D:\\Courses\\Intro");
  EXPECT_EQ(folder.DisplayName(), "Intro");
  EXPECT_EQ(seen.front(), "");  // the tree opens on "My Computer"
  EXPECT_EQ(seen.back(), "D:\\Courses\\Intro");
  // The handle is only set while the dialog is open.
  EXPECT_EQ(folder.DialogHandle(), nullptr);

  // The next dialog opens on the chosen folder; Enter confirms it.
  const bool again = Run(folder, [&](QDialog *dialog) {
    // The second run opens with the previously confirmed folder already selected, so Enter can
    // confirm it without any navigation.
    EXPECT_EQ(Tree(dialog)->currentItem()->text(0).toStdString(), "Intro");
    EXPECT_TRUE(Ok(dialog)->isEnabled());
    QTest::keyClick(dialog, Qt::Key_Return);
  });
  EXPECT_TRUE(again);
  EXPECT_EQ(folder.Directory(), "D:\\Courses\\Intro");

  // Written in other case and with a trailing "\", the folder is still found.
  folder.SetDirectory("d:\\COURSES\\advanced\\");
  Run(folder, [&](QDialog *dialog) {
    EXPECT_EQ(Tree(dialog)->currentItem()->text(0).toStdString(), "Advanced");
    QTest::mouseClick(Ok(dialog), Qt::LeftButton);
  });
  EXPECT_EQ(folder.Directory(), "D:\\Courses\\Advanced");
}

TEST_F(BrowseFolderTest, CancelKeepsTheDirectory) {
  TBrowseFolder folder;
  AsInstaller(folder);
  folder.SetDirectory("D:\\Setup");
  const bool picked = Run(folder, [&](QDialog *dialog) {
    Open(dialog, {"My Computer", "(D:)", "Courses"});
    QTest::mouseClick(Cancel(dialog), Qt::LeftButton);
  });
  EXPECT_FALSE(picked);
  EXPECT_EQ(folder.Directory(), "D:\\Setup");

  // A folder that cannot be found leaves the root selected, OK disabled and the status line empty;
  // because the dialog is cancelled, Directory keeps the unmatched text.
  folder.SetDirectory("D:\\No\\Such\\Folder");  // no initial selection, no error
  EXPECT_FALSE(Run(folder, [&](QDialog *dialog) {
    EXPECT_EQ(Tree(dialog)->currentItem()->text(0).toStdString(), "My Computer");
    EXPECT_FALSE(Ok(dialog)->isEnabled());
    EXPECT_EQ(Status(dialog), "");
    // Enter cannot close a dialog whose OK button is disabled, so Escape is needed to end the run.
    QTest::keyClick(dialog, Qt::Key_Return);  // OK is disabled: Enter does nothing
    QTest::keyClick(dialog, Qt::Key_Escape);
  }));
  EXPECT_EQ(folder.Directory(), "D:\\No\\Such\\Folder");
}

TEST_F(BrowseFolderTest, StatusLineShortensLongPaths) {
  // The 46-character path gets the same shortening as the matching ShortenPath case; only the
  // status line is shortened, and Directory stays whole.
  std::filesystem::create_directories(scratch_.Path("disc/Program Files/Vendor/Kestrel/Courses/Intro1"));
  TBrowseFolder folder;
  AsInstaller(folder);
  folder.SetDirectory("D:\\Program Files\\Vendor\\Kestrel\\Courses\\Intro1");
  Run(folder, [&](QDialog *dialog) {
    EXPECT_EQ(Status(dialog), "D:\\...\\Kestrel\\Courses\\Intro1");
    QTest::mouseClick(Ok(dialog), Qt::LeftButton);
  });
  EXPECT_EQ(folder.Directory(), "D:\\Program Files\\Vendor\\Kestrel\\Courses\\Intro1");

  folder.SetShowPathInStatusArea(false);
  Run(folder, [&](QDialog *dialog) {
    EXPECT_EQ(Status(dialog), "");
    dialog->reject();
  });
}

TEST_F(BrowseFolderTest, CustomButtonFollowsOkAndReportsItsState) {
  TBrowseFolder folder;
  AsInstaller(folder);
  // A negative width is not stored; the button keeps its width of 75.
  folder.SetCustomButtonWidth(-5);
  EXPECT_EQ(folder.CustomButtonWidth(), 75);
  folder.SetCustomButtonVisible(true);
  int clicks = 0;
  folder.OnCustomButtonClick = [&](TBrowseFolder &, QDialog *) { ++clicks; };
  Run(folder, [&](QDialog *dialog) {
    QAbstractButton *button = folder.ButtonHandle();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->geometry(), QRect(12, 270, 75, 23));
    EXPECT_EQ(button->text().toStdString(), "&Path");
    // With sync on, the custom button's enabled state follows OK's, so it changes as the selection
    // moves between the root and a drive.
    EXPECT_FALSE(button->isEnabled());  // in step with OK on "My Computer"
    Open(dialog, {"My Computer", "(D:)"});
    EXPECT_TRUE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    // A caption change reaches the button while the dialog is open, not only at the next run.
    folder.SetCustomButtonCaption("&Other");
    EXPECT_EQ(button->text().toStdString(), "&Other");
    Open(dialog, {"My Computer"});
    EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(folder.CustomButtonEnabled());
    dialog->reject();
  });
  EXPECT_EQ(clicks, 1);
  // After the dialog closes, the handle is null, and later property changes apply only to the next
  // dialog.
  EXPECT_EQ(folder.ButtonHandle(), nullptr);
  folder.SetCustomButtonEnabled(true);  // no live button: only the property changes

  // A check box: cancelled, the earlier state stays; confirmed, the box's.
  folder.SetCustomButtonType(btCheckBox);
  folder.SetSyncCustomButton(false);
  folder.SetDirectory("D:\\Setup");
  EXPECT_FALSE(Run(folder, [&](QDialog *dialog) {
    auto *box = qobject_cast<QCheckBox *>(folder.ButtonHandle());
    ASSERT_NE(box, nullptr);
    box->setChecked(true);
    QTest::mouseClick(Cancel(dialog), Qt::LeftButton);
  }));
  // The box was checked and then cancelled, so the property keeps its earlier unchecked value. The
  // next run therefore opens with the box cleared.
  EXPECT_FALSE(folder.CustomButtonChecked());
  EXPECT_TRUE(Run(folder, [&](QDialog *dialog) {
    auto *box = qobject_cast<QCheckBox *>(folder.ButtonHandle());
    EXPECT_FALSE(box->isChecked());
    QTest::mouseClick(box, Qt::LeftButton);
    QTest::mouseClick(Ok(dialog), Qt::LeftButton);
  }));
  EXPECT_TRUE(folder.CustomButtonChecked());
  EXPECT_EQ(clicks, 2);  // a check box reports its clicks too
}

TEST_F(BrowseFolderTest, PlacedOverTheForegroundWindow) {
  // The second frame has a negative origin and odd sizes, so the check also covers integer halving
  // and placement partly off the screen. For example, a width of 501 gives a horizontal centre 250
  // pixels from the left edge.
  for (const QRect frame : {QRect(100, 50, 800, 600), QRect(-51, -31, 501, 403)}) {
    QWidget owner;
    owner.setGeometry(frame);
    owner.show();
    owner.activateWindow();
    TBrowseFolder folder;
    folder.SetOwnerHandle(&owner);
    QPoint placed;
    QSize size;
    QRect f;
    Run(folder, [&](QDialog *dialog) {
      placed = dialog->frameGeometry().topLeft();
      size = dialog->frameGeometry().size();
      // The owner's frame is read at the same moment as the dialog's, once both are on screen, so
      // the expected position is computed from the geometry the placement actually used.
      f = owner.frameGeometry();
      dialog->reject();
    });
    // The dialog is centred horizontally over the owner, and its top edge sits a quarter of the
    // owner's height below the owner's top.
    EXPECT_EQ(placed.x(), f.left() + f.width() / 2 - size.width() / 2);
    EXPECT_EQ(placed.y(), f.top() + f.height() / 4);
  }
}

TEST_F(BrowseFolderTest, TheDesktopRootHoldsTheComputer) {
  TBrowseFolder folder;  // foDesktopExpanded, as created
  folder.SetDirectory("D:\\Courses");
  EXPECT_TRUE(Run(folder, [&](QDialog *dialog) {
    QTreeWidgetItem *desktop = Tree(dialog)->topLevelItem(0);
    EXPECT_EQ(desktop->text(0).toStdString(), "Desktop");
    // The Desktop root opens expanded, and the stored D:\Courses is still found and selected below
    // it.
    EXPECT_TRUE(desktop->isExpanded());
    EXPECT_EQ(Tree(dialog)->currentItem()->text(0).toStdString(), "Courses");
    QTest::mouseClick(Ok(dialog), Qt::LeftButton);
  }));
  EXPECT_EQ(folder.Directory(), "D:\\Courses");
}

// The user's special folders are the folders the Shell Folders key names;
// the virtual ones (Control Panel, Printers, ...) are no file-system folders.
TEST_F(BrowseFolderTest, SpecialRootsAreTheUsersShellFolders) {
  // These values go into the prefix's registry. The trailing separator on Personal is expected to
  // be dropped. Favorites names a folder that does not exist, Start Menu is not written at all,
  // and Control Panel and Printers are virtual, so all four of those roots have no path.
  TRegistry reg(HKEY_CURRENT_USER);
  ASSERT_TRUE(reg.OpenKey("\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", true));
  reg.WriteString("Personal", "D:\\Courses\\");
  reg.WriteString("NetHood", "D:\\Setup");
  reg.WriteString("Favorites", "D:\\Missing");
  reg.CloseKey();
  const struct {
    TSHFolders root;
    const char *path;  // of the root item; empty: no file-system folder
  } cases[] = {
      {foPersonal, "D:\\Courses"}, {foNetworkNeighborhood, "D:\\Setup"}, {foFavorites, ""},
      {foStartMenu, ""},           {foControlPanel, ""},                  {foPrinters, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(SpecialFolderId(c.root));
    TBrowseFolder folder;
    folder.SetRootFolder(c.root);
    const bool picked = Run(folder, [&](QDialog *dialog) {
      QTreeWidgetItem *root = Tree(dialog)->topLevelItem(0);
      Tree(dialog)->setCurrentItem(root);
      // OK is enabled only when the root item has a file-system path.
      EXPECT_EQ(Ok(dialog)->isEnabled(), *c.path != '\0');
      QTest::keyClick(dialog, Qt::Key_Return);
      // When Enter could not close the dialog because OK is disabled, it is rejected here so that
      // Run returns.
      if (dialog->isVisible()) dialog->reject();
    });
    EXPECT_EQ(picked, *c.path != '\0');
    // Each case uses a new TBrowseFolder with no directory set, so a cancelled case leaves
    // Directory empty.
    EXPECT_EQ(folder.Directory(), c.path);
  }
}

TEST_F(BrowseFolderTest, ChangeDirectoryFillsTheInstallFolder) {
  // OnInitialized is set directly rather than through Run, so these dialogs have no watchdog.
  // Cancel must leave Edit1 untouched, and OK must replace its text with the chosen path.
  TForm1 form;
  form.Edit1->setText("c:\\program files\\Kestrel");
  form.BrowseFolder1->OnInitialized = [](TBrowseFolder &, QDialog *dialog) {
    QTimer::singleShot(0, dialog, [dialog] {
      Open(dialog, {"My Computer", "(D:)", "Setup"});
      QTest::mouseClick(Cancel(dialog), Qt::LeftButton);
    });
  };
  form.Button2Click();
  EXPECT_EQ(form.Edit1->text().toStdString(), "c:\\program files\\Kestrel");
  form.BrowseFolder1->OnInitialized = [](TBrowseFolder &, QDialog *dialog) {
    QTimer::singleShot(0, dialog, [dialog] {
      Open(dialog, {"My Computer", "(D:)", "Setup"});
      QTest::mouseClick(Ok(dialog), Qt::LeftButton);
    });
  };
  // This time the button is clicked as a user would click it, not through a direct Button2Click
  // call.
  QTest::mouseClick(form.Button2, Qt::LeftButton);
  EXPECT_EQ(form.Edit1->text().toStdString(), "D:\\Setup");
}

}  // namespace
}  // namespace kestrel
