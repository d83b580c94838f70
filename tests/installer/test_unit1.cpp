// The installer window's shared state: the folder macros read its fields, the
// picker and the version reader are set up as the window uses them.
#include "BrowseFolder.h"
#include "PeFixtures.h"
#include "QtTestEnvironment.h"
#include "RootKeys.h"
#include "Unit1.h"
#include "VersInfo.h"

#include <gtest/gtest.h>

#include <QLabel>

namespace kestrel {
namespace {

TEST(TForm1, MacrosExpandTheFieldsOfTheCurrentRun) {
  TForm1 form;
  form.InstallDir = "C:\\Program Files\\Kestrel";
  form.WindowsDir = "C:\\windows";
  form.SystemDir = "C:\\windows\\system";
  form.CurrentDrive = "E";
  EXPECT_EQ(form.ExpandDirMacros("<InstallDir>\\Lantern.exe"), "C:\\Program Files\\Kestrel\\Lantern.exe");
  EXPECT_EQ(form.ExpandDirMacros("<systemdir>\\c4dstand.dll"), "C:\\windows\\system\\c4dstand.dll");
  EXPECT_EQ(form.ExpandDirMacros("<CurrentDrive>:\\"), "E:\\");
  form.InstallDir = "D:\\Elsewhere";  // each run sets the fields anew
  EXPECT_EQ(form.ExpandDirMacros("<InstallDir>"), "D:\\Elsewhere");
  EXPECT_EQ(form.RootKeyFromName("hkey_local_machine"), HKEY_LOCAL_MACHINE);
  EXPECT_EQ(form.RootKeyFromName("HKEY_SOMEWHERE"), kUnknownRootKey);
}

TEST(TForm1, PickerAndVersionReaderAreSetUpForTheRuns) {
  TForm1 form;
  EXPECT_TRUE(form.Agreed);
  EXPECT_FALSE(form.Finished);
  const TBrowseFolder &picker = *form.BrowseFolder1;
  EXPECT_EQ(picker.Title(), "Choose a directory:");
  EXPECT_EQ(picker.Flags(), (TBrowseInfoFlagSet{bfFileSysDirsOnly, bfDontGoBelowDomain, bfStatusText}));
  EXPECT_TRUE(picker.ShowPathInStatusArea());
  EXPECT_EQ(picker.RootFolder(), foMyComputer);
  EXPECT_EQ(picker.CustomButtonCaption(), "&Path");
  EXPECT_TRUE(picker.SyncCustomButton());
  EXPECT_FALSE(picker.CustomButtonVisible());
  EXPECT_EQ(picker.Directory(), "");

  // The runs compare versions through the hidden label.
  EXPECT_EQ(form.VerInfo->VersionLabel(), form.VersionLabel);
  EXPECT_TRUE(form.VersionLabel->isHidden());
  form.VerInfo->SetFilename(testing::PeFixture("lib64.dll"));
  EXPECT_EQ(form.VersionLabel->text().toStdString(), "1.2.3.4");
  form.VerInfo->SetFilename(testing::PeFixture("plain64.exe"));
  EXPECT_EQ(form.VersionLabel->text().toStdString(), "");
}

// The progress line and the welcome line carry texts of the script (its
// descriptions, the product's name), which may hold "<" and ">" as in
// "Copying to <InstallDir>": no label may take them for markup.
TEST(TForm1, LabelsShowTheirTextAsItStands) {
  TForm1 form;
  const QList<QLabel *> labels = form.findChildren<QLabel *>();
  EXPECT_TRUE(labels.contains(form.Panel1));
  for (const QLabel *label : labels)
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString() << " "
                                                  << label->text().toStdString();
}

}  // namespace
}  // namespace kestrel
