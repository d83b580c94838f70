// TVersionInfoResource over real PE files: the version label the installer
// compares, the first translation's strings, build flags, the list view, and
// files without a resource.
#include "PeFixtures.h"
#include "Prefix.h"
#include "QtTestEnvironment.h"
#include "ScratchFolder.h"
#include "VersInfo.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTreeWidget>

#include <filesystem>

namespace kestrel {
namespace {

using testing::PeFixture;
using testing::ReadBytes;
using testing::ScratchFolder;

// Reads a label's text as UTF-8, the form in which the expected strings in these tests are
// written.
std::string Caption(const QLabel &label) { return label.text().toStdString(); }

// Flattens the view's top-level rows to "name=value" from its first two columns, in the order the
// component added them.
std::vector<std::string> Rows(const QTreeWidget &view) {
  std::vector<std::string> rows;
  for (int i = 0; i < view.topLevelItemCount(); ++i)
    rows.push_back(view.topLevelItem(i)->text(0).toStdString() + "=" + view.topLevelItem(i)->text(1).toStdString());
  return rows;
}

TEST(VersInfo, VersionLabelStringsAndFlagsOfRealFiles) {
  // Each row names a fixture file and what loading it must give; translations lists every
  // translation code the load finds.
  const struct {
    const char *file, *version, *product, *company, *flags;
    std::vector<std::string> translations;
  } cases[] = {
      {"app32.exe", "1.2.3.4", "5.6.7.8", "Fixture Works", "Debug, Pre-Release, Special", {"040904e4"}},
      {"lib64.dll", "1.2.3.4", "5.6.7.8", "Fixture Works", "Debug, Pre-Release, Special", {"040904e4"}},
      {"app64.exe", "65535.0.65535.1", "2.0.0.0", "Erste Werke",
       "Debug, Info Inferred, Patched, Pre-Release, Private, Special", {"040704b0", "040904e4"}},
      {"lib32.dll", "65535.0.65535.1", "2.0.0.0", "Erste Werke",
       "Debug, Info Inferred, Patched, Pre-Release, Private, Special", {"040704b0", "040904e4"}},
  };
  // The labels are attached before any load, so each SetFilename below fills them while it reads
  // the file.
  QLabel versionLabel, copyrightLabel;
  TVersionInfoResource info;
  info.SetVersionLabel(&versionLabel);
  info.SetCopyrightLabel(&copyrightLabel);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    info.SetFilename(PeFixture(c.file));
    EXPECT_EQ(Caption(versionLabel), c.version);
    EXPECT_EQ(info.ProductVersionNumber().AsText(), c.product);
    EXPECT_EQ(info.CompanyName(), c.company);
    EXPECT_EQ(info.GetBuildFlagsText(), c.flags);
    EXPECT_EQ(info.Translations(), c.translations);
    // Every load starts again at the first translation, whatever index an earlier load chose.
    EXPECT_EQ(info.TranslationIndex(), 0);
  }
  // The second of two translations, by choice; a reload of a file with one
  // translation falls back to the first.
  info.SetFilename(PeFixture("app64.exe"));
  // Index 1 of app64.exe's two translations reads the second set of strings, whose company differs
  // from the first set's "Erste Werke".
  info.SetTranslationIndex(1);
  EXPECT_EQ(info.CompanyName(), "Second Works");
  info.SetFilename(PeFixture("app32.exe"));
  EXPECT_EQ(info.TranslationIndex(), 0);
  EXPECT_EQ(Caption(copyrightLabel), "Copyright \u00A9 Fixture Works");
  EXPECT_EQ(info.LegalCopyright(), "Copyright \xA9 Fixture Works");
  EXPECT_EQ(info.FileDescription(), "One translation fixture");
  EXPECT_EQ(info.Comments(), "Read by the tests");
  // String values by position: position 2 gives the file version string here, and a position past
  // the end or below zero gives an empty string rather than failing.
  EXPECT_EQ(info.GetStringValue(2), "1.2.3.4");
  EXPECT_EQ(info.GetStringValue(11), "");
  EXPECT_EQ(info.GetStringValue(-1), "");
  // Each 32-bit half packs two 16-bit parts, high part first, so 1.2 is 0x00010002 and 3.4 is
  // 0x00030004.
  EXPECT_EQ(info.FixedInfo().FileVersionMS(), 0x00010002u);
  EXPECT_EQ(info.FixedInfo().FileVersionLS(), 0x00030004u);
}

TEST(VersInfo, FilesWithoutAResourceGiveEmptyResults) {
  ScratchFolder scratch;
  // Dropping the last 100 bytes leaves a program whose resource can no longer be read in full.
  const std::string full = ReadBytes(PeFixture("app64.exe"));
  const std::string cut = scratch.Write("cut.exe", full.substr(0, full.size() - 100));
  // The text file starts with the two letters of a program header and is nothing more.
  const std::string text = scratch.Write("readme.txt", "MZ but not a program\r\n");
  QLabel versionLabel;
  TVersionInfoResource info;
  info.SetVersionLabel(&versionLabel);
  for (const std::string &file :
       {PeFixture("plain32.dll"), PeFixture("plain64.exe"), cut, text, scratch.Path("missing.dll"),
        std::string("Q:\\unmapped\\drive.dll"), std::string(":\\malformed")}) {
    SCOPED_TRACE(file);
    // A good file is loaded before each case, so the checks prove that a failed load clears what
    // the previous load set.
    info.SetFilename(PeFixture("app64.exe"));
    ASSERT_FALSE(Caption(versionLabel).empty());
    info.SetFilename(file);
    EXPECT_EQ(Caption(versionLabel), "");
    EXPECT_FALSE(info.FileVersionNumber().Valid);
    // An invalid number still answers part queries, each with 0.
    EXPECT_EQ(info.FileVersionNumber().GetPart(0), 0u);
    EXPECT_EQ(info.CompanyName(), "");
    EXPECT_EQ(info.ProductName(), "");
    EXPECT_TRUE(info.Translations().empty());
    EXPECT_EQ(info.FixedInfo().FileVersionMS(), 0u);
    EXPECT_TRUE(info.FixedInfo().BuildFlags().none());
    EXPECT_EQ(info.GetBuildFlagsText(), "");
  }
}

// A resource whose root block holds no fixed part (its children follow the
// key at once) has no version numbers, while its strings still read.
TEST(VersInfo, AResourceWithoutFixedPartGivesNoVersion) {
  ScratchFolder scratch;
  std::string bytes = ReadBytes(PeFixture("app32.exe"));
  // The root block starts 6 bytes before its key: two bytes of total length, two of fixed-part
  // length and two of type. If the key is missing, npos minus 6 is still far past the end, and the
  // next assert catches it.
  const size_t block = bytes.find(std::string("V\0S\0_\0V\0E\0R\0S\0I\0O\0N\0_\0I\0N\0F\0O\0", 30)) - 6;
  ASSERT_LT(block, bytes.size());
  // The total length is little-endian. For example, bytes 0xC0 then 0x02 give 0x02C0, which is
  // 704.
  const size_t length = static_cast<unsigned char>(bytes[block]) | static_cast<unsigned char>(bytes[block + 1]) << 8;
  ASSERT_EQ(bytes[block + 2], 52);  // the fixed part, after the 40 bytes of header and key
  // Moves the children up over the 52 bytes of fixed part and pads the block's end with 52 zero
  // bytes. The file keeps its size, so nothing after the block moves.
  bytes.replace(block + 40, length - 40, bytes.substr(block + 92, length - 92) + std::string(52, '\0'));
  // The block shrinks by the 52 bytes removed. A length of 704 becomes 652, written back as 0x8C
  // then 0x02.
  bytes[block] = static_cast<char>((length - 52) & 0xFF), bytes[block + 1] = static_cast<char>((length - 52) >> 8);
  // A fixed-part length of zero tells the reader that the block has no fixed part.
  bytes[block + 2] = 0;
  const std::string file = scratch.Write("nofixed.exe", bytes);

  QLabel versionLabel;
  TVersionInfoResource info;
  info.SetVersionLabel(&versionLabel);
  // Loading a file that has a version first shows that the edited file clears the label rather
  // than leaving it as it was.
  info.SetFilename(PeFixture("app32.exe"));
  info.SetFilename(file);
  // The raw resource is still kept, and its strings still read, even though it gives no version
  // numbers.
  EXPECT_FALSE(info.VersionData().empty());
  EXPECT_EQ(Caption(versionLabel), "");
  EXPECT_FALSE(info.FileVersionNumber().Valid);
  EXPECT_FALSE(info.ProductVersionNumber().Valid);
  EXPECT_EQ(info.FixedInfo().FileVersionMS(), 0u);
  EXPECT_EQ(info.GetBuildFlagsText(), "");
  EXPECT_EQ(info.Translations(), std::vector<std::string>{"040904e4"});
  EXPECT_EQ(info.CompanyName(), "Fixture Works");
}

TEST(VersInfo, SettingTheSameNameReadsTheFileAgain) {
  ScratchFolder scratch;
  const std::string file = scratch.Write("shared.dll", ReadBytes(PeFixture("lib64.dll")));
  QLabel versionLabel;
  TVersionInfoResource info;
  info.SetVersionLabel(&versionLabel);
  info.SetFilename(file);
  EXPECT_EQ(Caption(versionLabel), "1.2.3.4");
  // The same name now holds other contents. The second SetFilename must read the file again rather
  // than keep the first result.
  scratch.Write("shared.dll", ReadBytes(PeFixture("lib32.dll")));
  info.SetFilename(file);
  EXPECT_EQ(Caption(versionLabel), "65535.0.65535.1");
}

TEST(VersInfo, WindowsPathsMapThroughTheDriveTable) {
  ScratchFolder scratch;
  // Drive D maps to the fixture folder, so the Windows path below resolves to a file there.
  MapDrive('D', testing::PeFixtureDir());
  TVersionInfoResource info;
  info.SetFilename("D:\\APP32.EXE");  // names resolve without regard to case
  EXPECT_EQ(info.FileVersionNumber().AsText(), "1.2.3.4");
}

TEST(VersInfo, ListViewShowsWhatNoLabelShows) {
  TVersionInfoResource info;
  QTreeWidget view;
  info.SetVersionListView(&view);
  info.SetFilename(PeFixture("app32.exe"));
  // Attaching the view sets the captions of its two columns.
  EXPECT_EQ(view.headerItem()->text(0).toStdString(), "Resource");
  EXPECT_EQ(view.headerItem()->text(1).toStdString(), "Value");
  // This is the full list for app32.exe, in the order the view must show it.
  const std::vector<std::string> all = {
      "ProductName=Fixture Product",       "ProductVersion=5.6.7.8",
      "CompanyName=Fixture Works",         "LegalCopyright=Copyright \u00A9 Fixture Works",
      "FileDescription=One translation fixture", "FileVersion=1.2.3.4",
      "InternalName=onetrans",             "OriginalFilename=onetrans.bin",
      "BuildFlags=Debug, Pre-Release, Special"};  // no LegalTrademarks (empty), never Comments
  EXPECT_EQ(Rows(view), all);

  {
    // The labels live only in this block, so the checks after it can show how the component copes
    // once they are destroyed.
    QLabel versionLabel, productLabel;
    info.SetVersionLabel(&versionLabel);
    info.SetProductLabel(&productLabel);
    // Attaching a label clears the matching bit of ShowResource, so the view drops the field that
    // the label already shows.
    EXPECT_FALSE(info.ShowResource().test(pdFileVersion));
    EXPECT_FALSE(info.ShowResource().test(pdProductName));
    EXPECT_EQ(Caption(productLabel), "Fixture Product");
    const std::vector<std::string> rows = Rows(view);
    EXPECT_EQ(rows.size(), all.size() - 2);
    for (const std::string &row : rows) {
      EXPECT_NE(row.rfind("FileVersion=", 0), 0u);
      EXPECT_NE(row.rfind("ProductName=", 0), 0u);
    }
  }
  // The labels are gone: the component forgets them and reads on.
  EXPECT_EQ(info.VersionLabel(), nullptr);
  info.SetFilename(PeFixture("app64.exe"));
  // With only the company bit set, the view shows that one row and nothing else.
  TPreDefs only;
  only.set(pdCompanyName);
  info.SetShowResource(only);
  EXPECT_EQ(Rows(view), std::vector<std::string>{"CompanyName=Erste Werke"});
}

TEST(VersInfo, VersionNumberParts) {
  TVersionNumberInformation n;
  EXPECT_EQ(n.AsText(), "");
  // The high 16 bits of each word come first: 0xFFFF0001 gives 65535.1 and 0x8000FFFF gives
  // 32768.65535.
  n.Set(0xFFFF0001, 0x8000FFFF);
  EXPECT_EQ(n.AsText(), "65535.1.32768.65535");
  // Part indexes outside 0 to 3 read as 0.
  for (int i : {-1, 4}) EXPECT_EQ(n.GetPart(i), 0u);
  n.Clear();
  // Clear marks the number invalid and zeroes its parts.
  EXPECT_FALSE(n.Valid);
  EXPECT_EQ(n.GetPart(0), 0u);
}

}  // namespace
}  // namespace kestrel
