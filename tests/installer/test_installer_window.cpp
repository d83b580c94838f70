// The installer's window: the start-up's choice of job, the agreement, the
// layout and gradient, and the Install button's run through the window.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextBlock>
#include <QTextEdit>

#include "Agreement.h"
#include "Codec.h"
#include "InstallFixture.h"
#include "MessageService.h"
#include "QtTestEnvironment.h"
#include "Registry.h"
#include "Unit1.h"
#include "uTCourses.h"
#include "uTTesting.h"

namespace kestrel::testing {
namespace {

// Each test gets a fresh ScriptedMessages, which records message texts and lets the test act on
// any dialog shown. It also builds a new TForm1 on each Start.
class WindowTest : public InstallTest {
 protected:
  // The base set-up runs first. Message capture then exists before any form is made.
  void SetUp() override {
    InstallTest::SetUp();
    messagesScript = std::make_unique<ScriptedMessages>();
  }
  // Teardown runs in reverse order, so capture ends before the base fixture is torn down.
  void TearDown() override {
    messagesScript.reset();
    InstallTest::TearDown();
  }

  // Each call replaces the previous form. The arguments go to FormCreate as the command line.
  void Start(const std::vector<std::string> &args = {}) {
    form = std::make_unique<TForm1>();
    form->FormCreate(args);
  }

  // isVisibleTo asks whether the panel would show with the form, so it works even while the form
  // itself is hidden.
  bool PanelShown() const { return form->Panel1->isVisibleTo(form.get()); }
  std::string Text(QLabel *l) const { return ToAnsi(l->text()); }

  std::unique_ptr<ScriptedMessages> messagesScript;
  std::unique_ptr<TForm1> form;
};

TEST_F(WindowTest, WithoutAScriptEverythingIsUndefinedAndTheInstallIsOffered) {
  // "--x-u" does not begin with "-u", so the install is offered.
  Start({"--x-u"});  // only an argument beginning with "-u" asks to uninstall
  EXPECT_FALSE(form->Finished);
  // With no licence in the script, no agreement is shown, and Agreed stays true.
  EXPECT_TRUE(form->Agreed);
  EXPECT_EQ(ToAnsi(form->windowTitle()), "Undefined Install");
  EXPECT_EQ(Text(form->Label2), "Welcome to Brightmoor's Undefined. Version Undefined");
  EXPECT_EQ(Text(form->Label1), Text(form->Label2));
  EXPECT_EQ(ToAnsi(form->Edit1->text()), "c:\\program files\\Undefined");
  EXPECT_TRUE(PanelShown());
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(form->width(), screen.width());
  // The 313 by 175 panel is centred on the screen. On an 800-pixel-wide screen, (800 - 313) / 2 =
  // 243.
  EXPECT_EQ(form->Panel1->x(), (screen.width() - 313) / 2);
  EXPECT_EQ(form->Panel1->y(), (screen.height() - 175) / 2);
  if (screen.width() == 800) {
    EXPECT_EQ(form->Panel1->x(), 243);
  }
  // No message or dialog came up at all.
  EXPECT_TRUE(messagesScript->Texts().empty());
}

TEST_F(WindowTest, TheAgreementDecidesWhetherToGoOn) {
  scratch.Write("disc/license.rtf",
                "{\\rtf1\\ansi{\\colortbl ;\\red0\\green0\\blue255;}\\qc\\b\\fs28 Licence\\b0\\par\\ql\\fs20 Read "
                "\\i this\\i0  and \\cf1\\ul agree\\ulnone\\cf0 .\\par}");
  Script("", "LicenseTxt=\\license.rtf\r\n");
  QString shown;
  bool bold = false, italic = false, underline = false;
  // The callback runs when the agreement dialog opens. The test inspects the dialog, then presses
  // Button1 to accept.
  messagesScript->Act([&](QDialog &d) {
    auto &agreement = dynamic_cast<TForm2 &>(d);
    EXPECT_EQ(agreement.windowTitle().toStdString(), "Agreement");
    EXPECT_EQ(agreement.size(), QSize(440, 308));
    EXPECT_EQ(agreement.Button1->geometry(), QRect(120, 8 + 0, 75, 25));
    shown = agreement.RichEdit1->toPlainText();
    const QTextDocument *doc = agreement.RichEdit1->document();
    // The test walks every text fragment to find the formatting applied to the three marked words.
    for (QTextBlock b = doc->begin(); b != doc->end(); b = b.next())
      for (auto it = b.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        if (f.text() == "Licence") bold = f.charFormat().fontWeight() == QFont::Bold;
        if (f.text() == "this") italic = f.charFormat().fontItalic();
        if (f.text() == "agree") underline = f.charFormat().fontUnderline();
      }
    agreement.Button1->click();
  });
  Start();
  // "\par" becomes a line break, and the control words and colour table leave no text behind.
  EXPECT_EQ(shown.toStdString(), "Licence\nRead this and agree.");
  EXPECT_TRUE(bold && italic && underline);
  EXPECT_TRUE(form->Agreed);
  EXPECT_TRUE(PanelShown());

  // Refused, or closed without a button: the program ends without a word.
  scratch.Write("disc/license.txt", "Plain {\\b terms}");
  Script("", "LicenseTxt=\\license.txt\r\n");
  messagesScript->Act([&](QDialog &d) {
    shown = dynamic_cast<TForm2 &>(d).RichEdit1->toPlainText();
    // Button2 refuses the agreement.
    dynamic_cast<TForm2 &>(d).Button2->click();
  });
  Start();
  // A ".txt" licence is shown as plain text, with its braces and control words left as written.
  EXPECT_EQ(shown.toStdString(), "Plain {\\b terms}");
  EXPECT_FALSE(form->Agreed);
  EXPECT_FALSE(form->Finished);
  EXPECT_FALSE(PanelShown());
  // The dialog is closed without pressing either button.
  messagesScript->Act([](QDialog &) {});
  Start();
  EXPECT_FALSE(form->Agreed);

  // An agreement file that is missing ends the start-up in the error box.
  Script("", "LicenseTxt=\\missing.txt\r\n");
  Start();
  // Agreed stays true because no agreement could be shown, yet the panel stays hidden after the
  // error.
  EXPECT_TRUE(form->Agreed);
  EXPECT_FALSE(PanelShown());
  ASSERT_FALSE(messagesScript->Records().empty());
  EXPECT_NE(messagesScript->Records().back().text.find("missing.txt"), std::string::npos);
}

TEST_F(WindowTest, InstalledAndOutdatedProductsAreRecognised) {
  scratch.Write("prefix/drive_c/Old/old.exe", "old");
  scratch.Write("prefix/drive_c/Demo/lantern", "new");
  fs::create_directories(DriveC() + "Empty");
  // Key and String name the registry value holding the installed folder. OutDatedString names the
  // old product's folder value. OutDatedExe and ExeName are the programs looked for in those
  // folders.
  const std::string main = "Key=\\Software\\Demo\r\nString=Folder\r\nOutDatedString=OldFolder\r\n"
                           "OutDatedExe=old.exe\r\nExeName=lantern\r\n";
  Script("", main);
  TRegistry reg(HKEY_LOCAL_MACHINE);
  reg.OpenKey("\\Software\\Demo", true);

  // A registered folder without the program: a fresh install.
  reg.WriteString("Folder", "C:\\Empty");
  Start();
  EXPECT_FALSE(form->Finished);
  EXPECT_TRUE(PanelShown());

  // The outdated product's folder holds its program: nothing happens.
  reg.WriteString("Folder", "");
  reg.WriteString("OldFolder", "C:\\Old");
  Start();
  EXPECT_TRUE(form->Finished);
  EXPECT_EQ(messagesScript->Texts().back(), "Demo is already installed. Please uninstall the previous version.");

  // Installed: the update run, then the message.
  reg.WriteString("Folder", "C:\\Demo");
  Start();
  EXPECT_TRUE(form->Finished);
  EXPECT_EQ(messagesScript->Texts().back(), "Demo is already installed");
  EXPECT_FALSE(PanelShown());
  EXPECT_EQ(Text(form->Panel1), "");
}

// The one case of this program that loads the engine (which keeps the first
// prefix it sees for as long as it stays loaded).
TEST_F(WindowTest, InstalledProductWithItsCoursesPresentWritesTheCourseSettings) {
  scratch.Write("prefix/drive_c/Elsewhere/lantern", "installed");
  fs::create_directories(DriveC() + "Data");
  fs::create_directories(disc + "/database");
  scratch.Write("disc/lib/a.dll", "newer");
  scratch.Write("prefix/drive_c/Elsewhere/a.dll", "older");
  Script("NumDllToReg=1\r\nNumCourseItems=1\r\n"
         "[RegDll1]\r\nSource=\\lib\\a.dll\r\nDest=<InstallDir>\\a.dll\r\nCheckVersion=true\r\n"
         "[CourseItem1]\r\nR=HKEY_LOCAL_MACHINE\r\nK=\\Software\\Brightmoor\\Kestrel\\Lantern\\C1\r\n"
         "StreamDir=<InstallDir>\\c1\\\r\n",
         "Key=\\Software\\Demo\r\nString=Folder\r\nExeName=lantern\r\nNumPreInstalledCourses=2\r\n"
         "Pre1=C1\r\nPre2=C2\r\nDatabaseKey=\\Software\\Demo\r\nDatabaseString=Data\r\n");
  TRegistry reg(HKEY_LOCAL_MACHINE);
  reg.OpenKey("\\Software\\Demo", true);
  // Not the default folder, so <InstallDir> must come from the registry.
  reg.WriteString("Folder", "C:\\Elsewhere");  // not the default folder
  reg.WriteString("Data", "C:\\Data\\");
  {
    auto courses = db::TCourses::CreateWithEngine(false, "", "", "C:\\Data\\");
    courses->AddCourse("C1", "One", "T1", "P1", "", "", 0, 257, 0);
    courses->AddCourse("C2", "Two", "T1", "P1", "", "", 0, 257, 0);
  }
  // The disc's tables (the install only reads them).
  ASSERT_FALSE(db::TCourses::CreateWithEngine(false, "", "", disc + "/database/")->HasError);
  ASSERT_FALSE(db::TTesting::CreateWithEngine(false, "", "", disc + "/database/")->HasError);
  Start();
  EXPECT_TRUE(form->Finished);
  // The disc's a.dll has no version resource. The comparison reports this and goes on to the
  // course settings.
  EXPECT_EQ(messagesScript->Texts(),
            (std::vector<std::string>{"Cannot compare the versions of C:\\Elsewhere\\a.dll: D:\\lib\\a.dll has no "
                                      "version resource.",
                                      "Installation complete"}));
  // The update and the course settings reach the installation where it is.
  EXPECT_EQ(Read(Native("C:\\Elsewhere\\a.dll")), "older");  // no versions: named, not copied
  TRegistry course(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(course.OpenKey("\\Software\\Brightmoor\\Kestrel\\Lantern\\C1", false));
  // <InstallDir> expanded to the registered folder, C:\Elsewhere.
  EXPECT_EQ(course.ReadString("StreamDir"), "C:\\Elsewhere\\c1\\");
}

TEST_F(WindowTest, TheGradientRunsFromBlueToBlackInBands) {
  Script("");
  Start();
  form->resize(640, 512);
  const QImage image = form->grab().toImage();
  const int h = form->frameGeometry().height();
  ASSERT_GT(image.height(), 2);
  EXPECT_EQ(image.pixelColor(5, 0), QColor(0, 0, 255));
  // Band i is filled with blue 255 - i from row MulDiv(i, h, 256).
  for (int i : {1, 64, 128, 200}) {
    // This is MulDiv rounding. For example, if h were 512, band 64 starts at (64 * 512 + 128) /
    // 256 = 128.
    const int row = static_cast<int>((static_cast<long long>(i) * h + 128) / 256);
    // The frame height can exceed the grabbed image, so rows past the image's end are skipped.
    if (row < image.height()) {
      EXPECT_EQ(image.pixelColor(5, row), QColor(0, 0, 255 - i)) << i;
    }
  }
}

TEST_F(WindowTest, InstallButtonRunsTheInstallAndClosesTheWindow) {
  Script("NumGroups=1\r\n[Group1]\r\nDescription=Copying files\r\nSource=\\files\\*.*\r\nDest=<InstallDir>\r\n");
  scratch.Write("disc/files/a.txt", "a");
  Start();
  form->show();
  form->Edit1->setText(QStringLiteral("C:\\Chosen"));
  ScopedShell useShell(shell);
  ScopedWindowFinder useFinder(finder);
  // The click runs the whole install, using the folder typed into Edit1 in place of the default.
  form->Button1->click();
  EXPECT_EQ(messagesScript->Texts(), std::vector<std::string>{"Install Complete"});
  EXPECT_EQ(Read(Native("C:\\Chosen\\a.txt")), "a");
  EXPECT_FALSE(form->isVisible());
  EXPECT_FALSE(form->Button1->isVisibleTo(form.get()));
  EXPECT_FALSE(form->Edit1->isVisibleTo(form.get()));
  EXPECT_TRUE(PanelShown());
  // The panel keeps the text of the install's last step after the window hides.
  EXPECT_EQ(Text(form->Panel1), "Making Registry Entries");

  // A script error ends the run in the error box; the window stays.
  Script("NumGroups=x\r\n");
  Start();
  form->show();
  form->Button1->click();
  // After a script error, the window stays open for another try.
  EXPECT_TRUE(form->isVisible());
  EXPECT_NE(messagesScript->Records().back().text.find("'x' is not a valid integer value"), std::string::npos);
}

}  // namespace
}  // namespace kestrel::testing
