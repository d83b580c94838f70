// The skin loader over scheme.ini: keys, defaults, numbers and colours, the
// two stream layouts, damaged and missing pictures, and the skin chooser.
#include <QListWidget>

#include <fstream>

#include "IniFile.h"
#include "LanternFixture.h"
#include "controls/VclControls.h"
#include "dialogs/uExit.h"
#include "dialogs/uStreamSelect.h"
#include "skins/uAboutSkin.h"
#include "skins/uLoadSkins.h"
#include "skins/uSelectSkin.h"

namespace kestrel::test {
namespace {

using player::Form1;
using player::LoadSkin;

// Starts the player, then copies the Harbor skin into a Work folder that each test may damage, and
// opens Work's scheme.ini so a test can edit a key and then call Load to read it back.
class SkinTest : public LanternTest {
 protected:
  // Start must succeed before anything else, because LoadSkin applies the skin to Form1 and the
  // other windows, and those exist only after start-up.
  void SetUp() override {
    LanternTest::SetUp();
    ASSERT_TRUE(Start());
    std::filesystem::copy(root / "skins" / "Harbor", root / "skins" / "Work", std::filesystem::copy_options::recursive);
    scheme = std::make_unique<TIniFile>((root / "skins" / "Work" / "scheme.ini").string());
  }
  // The trailing slash lets LoadSkin join the root to a skin folder written with a backslash, such
  // as "Work\\", by plain concatenation, as the background file name checked below shows.
  std::string Root() const { return (root / "skins").string() + "/"; }
  bool Load(std::string *error = nullptr) { return LoadSkin(Root(), "Work\\", error); }
  // The file stays in place but holds text, so it is found and then fails to decode as a picture,
  // unlike a removed file.
  void Corrupt(const std::string &file) {
    std::ofstream(root / "skins" / "Work" / file, std::ios::binary | std::ios::trunc) << "not a picture";
  }
  std::unique_ptr<TIniFile> scheme;
};

TEST_F(SkinTest, NumbersColoursAndDefaults) {
  struct Case {
    const char *value;
    QColor expected;
  };
  // Numbers are read as 00BBGGRR with a "$" or "0x" prefix, or as plain decimal. For example,
  // "$00FF0000" puts FF in the blue byte and gives QColor(0, 0, 255).
  const Case cases[] = {
      {"$00FF0000", QColor(0, 0, 255)},          // 00BBGGRR: blue
      {"0x000000FF", QColor(255, 0, 0)},         // red
      {"$0200FF00", QColor(0, 255, 0)},          // the palette-nearest byte is ignored
      {"16777215", QColor(255, 255, 255)},
      {"red", QColor(0x63, 0x52, 0x63)},         // not a number: the default 40063587
  };
  // Each case writes the same key and reloads, so no case depends on the one before it.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    scheme->WriteString("Misc", "Main Form Color", c.value);
    ASSERT_TRUE(Load());
    EXPECT_EQ(Form1->palette().color(QPalette::Window), c.expected);
  }
  // Backgrounds the skin leaves out take the default names, from its folder.
  scheme->EraseSection("User Registration Screen");
  scheme->WriteString("User Registration Screen", "btnLogin", "login.bmp");
  scheme->WriteString("User Registration Screen", "btnAddUser", "adduser.bmp");
  scheme->DeleteKey("Movie Page Screen", "background");
  scheme->DeleteKey("Admin Screen", "Background");
  ASSERT_TRUE(Load());
  EXPECT_EQ(player::SkinBackgrounds.Login, "Blankbk.gif");
  EXPECT_EQ(player::SkinBackgrounds.MoviePage, "pagebk.gif");
  EXPECT_EQ(player::SkinBackgrounds.Admin, "Adminbk.gif");
  EXPECT_EQ(player::SkinBackgrounds.TestScreen, "TestPla.gif");
  // The login screen (current, no users: 13) shows its picture at once.
  Form1->SetScreen(player::scLogin);
  ASSERT_TRUE(Load());
  // The name is the root, then the skin folder, then the file, joined as they stand: ".../skins/"
  // + "Work\\" + "Blankbk.gif".
  EXPECT_EQ(Form1->Background->FileName(), Root() + "Work\\Blankbk.gif");
}

TEST_F(SkinTest, CourseListIsDrawnInTheSkinsListColours) {
  // Applied both before the list is first shown and again afterwards.
  for (const char *value : {"$00FF0000", "0x0000FF00"}) {
    SCOPED_TRACE(value);
    scheme->WriteString("Course Selection Screen", "ListBox Color", value);
    ASSERT_TRUE(Load());
    Form1->CourseListbox->show();
    const QImage drawn = Form1->CourseListbox->grab().toImage();
    const QColor expected = std::string(value) == "$00FF0000" ? QColor(0, 0, 255) : QColor(0, 255, 0);
    // The pixel is taken at the middle of the width and 3 pixels above the bottom edge, and is
    // compared by name(), which ignores alpha.
    EXPECT_EQ(drawn.pixelColor(drawn.width() / 2, drawn.height() - 3).name(), expected.name());
  }
}

TEST_F(SkinTest, StreamLayoutsAndCoordinates) {
  // Small and large keys differ from the defaults, so the set read shows.
  scheme->WriteString("Misc", "Small Movie Left", "$10");
  scheme->WriteString("Misc", "Large Movie Left", "0x20");
  scheme->DeleteKey("Misc", "Large Genesis Movie Top");
  struct Case {
    int32_t stream;
    int32_t movieLeft, genesisTop;
  };
  // Streams 0 and 1 read the small set (Small Movie Left "$10" = 16), and 2 and 3 read the large
  // set ("0x20" = 32). Large Genesis Movie Top was deleted, so those two streams get 171 in place
  // of the 206 that the small set reads.
  const Case cases[] = {{0, 16, 206}, {1, 16, 206}, {2, 32, 171}, {3, 32, 171}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.stream);
    player::StreamSelect->Stream = c.stream;
    ASSERT_TRUE(Load());
    EXPECT_EQ(Form1->MovieLeft, c.movieLeft);
    EXPECT_EQ(Form1->GenesisMovieTop, c.genesisTop);
  }
  // Any other value reads neither set.
  Form1->MovieLeft = 999;
  player::StreamSelect->Stream = 7;
  ASSERT_TRUE(Load());
  EXPECT_EQ(Form1->MovieLeft, 999);
  EXPECT_EQ(Form1->MotionMovieLeft, 11);

  // A valid string is exactly four decimal integers separated by commas. Spaces around a field and
  // a minus sign are allowed; a hex prefix, a missing or empty field, or a letter make it fail.
  const struct {
    const char *text;
    bool ok;
  } coords[] = {{"18,378,373,95", true}, {" 1, 2 ,3,4", true}, {"-5,0,10,10", true}, {"1,2,3", false},
                {"1,2,3,x", false},      {"$10,2,3,4", false}, {"", false},           {"1,,3,4", false}};
  for (const auto &c : coords) {
    SCOPED_TRACE(c.text);
    // The outputs start at zero, so a failed parse never leaves them unset.
    int32_t x = 0, y = 0, w = 0, h = 0;
    EXPECT_EQ(player::ParseCoords(c.text, x, y, w, h), c.ok);
  }
  scheme->WriteString("Movie Page Screen", "Movie Button Cords", "10,20,30,40");
  ASSERT_TRUE(Load());
  // The four numbers are x, y, width, height in order, so "10,20,30,40" gives y 20 and height 40.
  EXPECT_EQ(Form1->MovieButtonCords.y, 20);
  EXPECT_EQ(Form1->MovieButtonCords.height, 40);
}

TEST_F(SkinTest, SectionAndKeyNamesIgnoreCaseAndLinkNeedsExactlyOne) {
  // The file is edited as raw text, so the section header and the key themselves are in capitals.
  // Reading and writing in binary keeps every other byte, line endings included, as it was.
  std::ifstream in(root / "skins" / "Work" / "scheme.ini", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  for (auto [from, to] : {std::pair{"[Admin Screen]", "[ADMIN SCREEN]"}, std::pair{"Background=Adminbk.gif", "BACKGROUND=other.gif"}}) {
    text.replace(text.find(from), std::string(from).size(), to);
  }
  std::ofstream(root / "skins" / "Work" / "scheme.ini", std::ios::binary | std::ios::trunc) << text;
  ASSERT_TRUE(Load());
  EXPECT_EQ(player::SkinBackgrounds.Admin, "other.gif");

  // Only "1" shows the link. "2" and "0" both hide it.
  for (auto [visible, shown] : {std::pair{"1", true}, std::pair{"2", false}, std::pair{"0", false}}) {
    SCOPED_TRACE(visible);
    scheme->WriteString("About Skin Screen", "Link Visible", visible);
    ASSERT_TRUE(Load());
    EXPECT_EQ(!player::AboutSkin->Link->isHidden(), shown);
  }
  // The link opens only web addresses, through the desktop's opener.
  for (auto [address, opens] : {std::pair{"https://example.org/skin", true}, std::pair{"http://example.org/", true},
                                std::pair{"file:///etc/passwd", false}, std::pair{"javascript:alert(1)", false},
                                std::pair{"calc.exe", false}, std::pair{"https://", false}}) {
    SCOPED_TRACE(address);
    // The list is cleared for each address, so the count covers that address alone.
    shell.opened.clear();
    player::AboutSkin->LinkAddress = address;
    player::AboutSkin->LinkClick();
    EXPECT_EQ(shell.opened.size(), opens ? 1u : 0u);
  }
}

TEST_F(SkinTest, BrokenPicturesAreReportedAndNothingIsApplied) {
  ASSERT_TRUE(Load());
  const std::string right = *Form1->RightPicture;
  // The glyph's cache key is the same for as long as the same glyph pixmap is kept, so an
  // unchanged key means that no new glyph was set.
  const qint64 glyphKey = Form1->AboutField->Glyph().cacheKey();
  struct Case {
    const char *name;
    std::function<void()> spoil;
    const char *named;  // in the message
  };
  const Case cases[] = {
      {"glyph file missing", [&] { std::filesystem::remove(root / "skins" / "Work" / "help.bmp"); }, "help.bmp"},
      {"glyph not a picture", [&] { Corrupt("close.bmp"); }, "close.bmp"},
      {"glyph key missing", [&] { scheme->DeleteKey("Test Screen", "btnHint"); }, "btnHint"},
      {"feedback picture missing", [&] { scheme->WriteString("Test Screen", "Correct", "gone.gif"); }, "gone.gif"},
      {"bad coordinates", [&] { scheme->WriteString("Movie Page Screen", "Movie Button Cords", "1;2;3;4"); }, "1;2;3;4"},
      {"no scheme.ini at all", [&] { std::filesystem::remove(root / "skins" / "Work" / "scheme.ini"); }, "Correct"},
  };
  // Each case rebuilds Work from Harbor, because the earlier cases removed or damaged files in it.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(root / "skins" / "Work");
    std::filesystem::copy(root / "skins" / "Harbor", root / "skins" / "Work", std::filesystem::copy_options::recursive);
    // Without this change a successful load would leave RightPicture as it was, so an unchanged
    // RightPicture could not show that nothing was applied.
    scheme->WriteString("Test Screen", "Correct", "incorrect.gif");  // would change the right picture
    c.spoil();
    std::string error;
    EXPECT_FALSE(Load(&error));
    EXPECT_NE(error.find(c.named), std::string::npos) << error;
    // Both the feedback picture and the glyph must be unchanged after a failed load: nothing from
    // a half-read skin is applied.
    EXPECT_EQ(*Form1->RightPicture, right);
    EXPECT_EQ(Form1->AboutField->Glyph().cacheKey(), glyphKey);
  }
}

TEST_F(SkinTest, DialogPicturesMissingStayDamagedEmpty) {
  ASSERT_TRUE(Load());
  ASSERT_FALSE(player::ExitForm->GIFImage1->Empty());
  std::filesystem::remove(root / "skins" / "Work" / "exit.gif");
  // A missing dialog picture does not fail the load, and the picture already shown stays.
  ASSERT_TRUE(Load());
  EXPECT_FALSE(player::ExitForm->GIFImage1->Empty());
  Corrupt("exit.gif");
  // A damaged dialog picture also loads without failing, but it leaves the picture empty.
  ASSERT_TRUE(Load());
  EXPECT_TRUE(player::ExitForm->GIFImage1->Empty());
}

TEST_F(SkinTest, ChooserKeepsSkinDirOnlyForASkinThatLoads) {
  std::filesystem::create_directories(root / "skins" / "Empty");
  // FormShow refills the list each time. The name must match exactly one item, and ListBox1Click
  // acts on the current item. A failed ASSERT here returns only from the lambda.
  auto choose = [&](const char *name) {
    auto *chooser = player::SelectSkinForm;
    chooser->FormShow();
    auto found = chooser->ListBox1->findItems(name, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    chooser->ListBox1->setCurrentItem(found.front());
    chooser->ListBox1Click();
  };
  player::SelectSkinForm->FormShow();
  // Every subfolder is listed; the current skin is preselected.
  EXPECT_EQ(player::SelectSkinForm->ListBox1->count(), 4);
  ASSERT_NE(player::SelectSkinForm->ListBox1->currentItem(), nullptr);
  EXPECT_EQ(player::SelectSkinForm->ListBox1->currentItem()->text(), "Harbor");

  const std::string harborRight = *Form1->RightPicture;
  // Empty has no scheme.ini, so the load fails: the registry, SkinDir and the feedback picture all
  // keep Harbor, and the message names the folder.
  choose("Empty");
  EXPECT_EQ(RegistrySkinDir(), "Harbor\\");
  EXPECT_EQ(Form1->SkinDir, "Harbor\\");
  EXPECT_EQ(*Form1->RightPicture, harborRight);
  ASSERT_FALSE(script->Texts().empty());
  EXPECT_NE(script->Texts().back().find("Empty"), std::string::npos);

  choose("Ember");
  EXPECT_EQ(RegistrySkinDir(), "Ember\\");
  EXPECT_EQ(Form1->SkinDir, "Ember\\");
  EXPECT_NE(*Form1->RightPicture, harborRight);

  // Without the program key the choice cannot be remembered: said so.
  const size_t told = script->Texts().size();
  // Without the program key the skin still loads and becomes SkinDir, and exactly one extra
  // message is shown.
  ASSERT_TRUE(TRegistry(HKEY_LOCAL_MACHINE).DeleteKey(player::kProgramKey));
  choose("Harbor");
  EXPECT_EQ(Form1->SkinDir, "Harbor\\");
  ASSERT_EQ(script->Texts().size(), told + 1);
  EXPECT_EQ(script->Texts().back(), std::string("The chosen skin could not be remembered for the next start: the program key ") +
                                        player::kProgramKey + " cannot be opened.");
}

}  // namespace
}  // namespace kestrel::test
