// The course list, course selection with its disc check, the intro movie,
// and the directory and glossary windows the chosen course fills.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include <algorithm>
#include <utility>

#include "PlayerFixture.h"
#include "QtTestEnvironment.h"
#include "uTAssignment.h"
#include "uTCourses.h"
#include "uTGlossary.h"
#include "uTIndex.h"
#include "uTTesting.h"
#include "uTUser.h"
#include "controls/VclControls.h"
#include "controls/RowListBox.h"
#include "panels/uGlossary.h"
#include "panels/uGlossaryScreen.h"
#include "panels/udirectory.h"

namespace kestrel::player {
namespace {

using test::PlayerTest;

// Every test starts from a learner who has just registered and reached the course selection
// screen. A fatal ASSERT in SetUp makes GoogleTest skip the test body, so a failed registration
// stops each test there.
class CoursesTest : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    // The learner registers and reaches the (empty) course list.
    form->edtRegFirstName->setText("Lee");
    form->edtRegLastName->setText("Learner");
    form->edtRegUserName->setText("lee");
    form->edtRegPassword->setText("pw");
    form->edtRegVerifyPassword->setText("pw");
    form->btnRegEnter->click();
    ASSERT_EQ(form->Screen, scCourseSelection);
  }

  // An installed course with its test, folder, movie folder and intro movie.
  void InstallCourse(const std::string &id, const std::string &title, bool withDisc = true) {
    // Folders are numbered per fixture in install order, so the first course lives in "c1", the
    // second in "c2"; the glossary tests write their tables into exactly those folders.
    const std::string folder = "c" + std::to_string(++courses_);
    std::filesystem::create_directories(root_ + "/d/data/" + folder);
    std::filesystem::create_directories(root_ + "/d/data/tests");
    form->Courses->AddCourse(id, title, "T" + id, "P", folder + "\\", "intro" + id, 1, 257, 0);
    form->Testing->AddTest("T" + id, "P1", "tests\\", "q" + id, title + " Test");
    // Without a disc the course has only its table rows: no registry key and no intro movie file,
    // which the selection test needs in order to hit the missing-entry message.
    if (!withDisc) return;
    // The course's key under kProgramKey names its disc folder as StreamDir, and a small file with
    // the intro movie's name is put there for the intro screen to load.
    TRegistry reg(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(std::string(kProgramKey) + "\\" + id, true));
    reg.WriteString("StreamDir", Disc(id));
    WriteFile("e/" + id + "/intro" + id + ".avi", "movie");
  }

  int courses_ = 0;

  // Ends with a slash so a file name can be appended directly, e.g. Disc("C1") + "introC1.avi".
  std::string Disc(const std::string &id) const { return root_ + "/e/" + id + "/"; }

  // Titles in list order, which the tests compare against install order.
  std::vector<std::string> Listed() const {
    std::vector<std::string> titles;
    for (int i = 0; i < form->CourseListbox->count(); ++i)
      titles.push_back(form->CourseListbox->item(i)->text().toStdString());
    return titles;
  }

  // The learner's assignments as (type, product) pairs.
  std::vector<std::pair<int32_t, std::string>> Assignments(int32_t type) {
    std::vector<std::pair<int32_t, std::string>> rows;
    db::TAssignment &a = *form->Assignment;
    // The window's handlers are bound once for the run: borrowed here and
    // given back.
    auto start = std::exchange(a.OnTypeListStart, nullptr);
    // The item handler checks that no session was recorded on the assignment yet and trims
    // trailing spaces from the product id. For example, "C1  " gives find_last_not_of = 1, so
    // substr(0, 2) is "C1". An all-space id gives npos + 1 = 0, so an empty string.
    auto end = std::exchange(a.OnTypeListEnd, nullptr);
    auto item = std::exchange(a.OnTypeListItem, [&](const std::string &, const std::string &prodId) {
      ASSERT_TRUE(a.GoToAssignment(form->UserId, prodId));
      EXPECT_EQ(a.GetLastActive(), 0);
      rows.emplace_back(type, prodId.substr(0, prodId.find_last_not_of(' ') + 1));
    });
    // rows is returned right after this call, so the items must be delivered during it.
    a.ListAssignmentsByTypes(form->UserId, type);
    // The form's own handlers are put back before returning. That also drops the lambda that
    // refers to the local rows. A failed ASSERT inside the lambda only leaves the lambda, so this
    // restore still runs.
    a.OnTypeListStart = std::move(start);
    a.OnTypeListEnd = std::move(end);
    a.OnTypeListItem = std::move(item);
    return rows;
  }

  void Choose(int row) {
    form->CourseListbox->setCurrentRow(row);
    form->btnSelectCourse->click();
  }
  // The title must match exactly one row. A failed ASSERT here returns from this helper only, and
  // the caller goes on.
  void Choose(const std::string &title) {
    const auto found = form->CourseListbox->findItems(QString::fromStdString(title), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    Choose(form->CourseListbox->row(found[0]));
  }
};

TEST_F(CoursesTest, AnEmptyListDisablesSelection) {
  EXPECT_TRUE(Listed().empty());
  EXPECT_FALSE(form->btnSelectCourse->isEnabled());
  EXPECT_EQ(form->btnSelectCourse->geometry(), QRect(282, 417, 152, 39));
  EXPECT_EQ(form->CourseListbox->geometry(), QRect(141, 200, 405, 176));
  // Enter as character 13 and a double click must both do nothing on an empty list: the screen
  // stays and no message box is recorded.
  char enter = 13;
  form->CourseListboxKeyPress(enter);
  form->CourseListboxDblClick();
  EXPECT_EQ(form->Screen, scCourseSelection);
  EXPECT_TRUE(script_->Records().empty());
}

TEST_F(CoursesTest, EveryInstalledCourseIsAssignedOnceWithItsTest) {
  InstallCourse("C1", "Spreadsheets");
  InstallCourse("C2", "Letters");
  InstallCourse("C3", "Slides");
  // Leaving for the login screen and coming back refills the list from the installed courses.
  form->SetScreen(scLogin);
  form->SetScreen(scCourseSelection);
  EXPECT_EQ(Listed(), (std::vector<std::string>{"Spreadsheets", "Letters", "Slides"}));
  EXPECT_EQ(form->CourseListbox->currentRow(), 0);
  EXPECT_TRUE(form->btnSelectCourse->isEnabled());
  // Each course is assigned with type 258 and its test "T" + id with type 257.
  const auto courses = Assignments(258);
  const auto tests = Assignments(257);
  EXPECT_EQ(courses, (std::vector<std::pair<int32_t, std::string>>{{258, "C1"}, {258, "C2"}, {258, "C3"}}));
  EXPECT_EQ(tests, (std::vector<std::pair<int32_t, std::string>>{{257, "TC1"}, {257, "TC2"}, {257, "TC3"}}));

  // Entering again adds nothing.
  form->SetScreen(scLogin);
  form->SetScreen(scCourseSelection);
  EXPECT_EQ(Assignments(258).size(), 3u);
  EXPECT_EQ(Assignments(257).size(), 3u);
  EXPECT_EQ(Listed().size(), 3u);
}

// Courses of a newer disc that share the practice test of one installed
// before: each course is assigned, the test the learner holds is not again.
TEST_F(CoursesTest, ACourseSharingAHeldTestAddsOnlyItsCourseRow) {
  InstallCourse("C1", "Spreadsheets");
  form->SetScreen(scLogin);
  form->SetScreen(scCourseSelection);
  // Both new courses name TC1, the test C1 already brought, so only their course rows should be
  // added.
  form->Courses->AddCourse("C2", "Spreadsheets, advanced", "TC1", "P", "c1\\", "introC2", 1, 257, 0);
  form->Courses->AddCourse("C3", "Spreadsheets, charts", "TC1", "P", "c1\\", "introC3", 1, 257, 0);
  form->SetScreen(scLogin);
  form->SetScreen(scCourseSelection);
  EXPECT_EQ(Listed(), (std::vector<std::string>{"Spreadsheets", "Spreadsheets, advanced", "Spreadsheets, charts"}));
  std::vector<std::string> held = form->Assignment->GetUserProducts(form->UserId);
  // Sorted because the order GetUserProducts returns is not part of what is checked.
  std::sort(held.begin(), held.end());
  EXPECT_EQ(held, (std::vector<std::string>{"C1", "C2", "C3", "TC1"}));
}

TEST_F(CoursesTest, SelectionNeedsTheRegistryEntryAndAUsableId) {
  InstallCourse("C1", "Spreadsheets", false);
  InstallCourse("A\\B", "Odd id", false);
  form->SetScreen(scLogin);
  form->SetScreen(scCourseSelection);
  // The missing registry entry is reported only after the course is already set up: its id, index,
  // glossary, open test table and a window title taken from the test's title.
  Choose("Spreadsheets");
  EXPECT_EQ(script_->Texts().back(), "Registry entry not found for the Course directory C1");
  EXPECT_EQ(form->Screen, scCourseSelection);
  EXPECT_EQ(form->CourseId, "C1");
  EXPECT_NE(form->Index, nullptr);
  EXPECT_NE(form->Glossary, nullptr);
  EXPECT_TRUE(form->Testing->IsOpen);
  EXPECT_EQ(form->windowTitle(), "Spreadsheets Test");

  // An id with a "\" would name another key: refused before the registry.
  TRegistry reg(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKey(std::string(kProgramKey) + "\\A\\B", true));
  reg.WriteString("StreamDir", Disc("C1"));
  Choose("Odd id");
  EXPECT_NE(script_->Texts().back().find("cannot name"), std::string::npos);
  EXPECT_EQ(form->Screen, scCourseSelection);
}

TEST_F(CoursesTest, DiscCheckCancelReturnsToTheListAndAMatchingDiscPlaysTheIntro) {
  InstallCourse("C1", "Spreadsheets");
  form->SetScreen(scLogin);
  form->SetScreen(scCourseSelection);

  // A Course.ini that differs in case fails even with the movie there.
  WriteFile("e/C1/Course.ini", "[Main]\r\nCourseId=c1\r\n");
  // Answers queued in order: OK retries and meets the wrong disc again, then Cancel ends the
  // check. That makes exactly two message boxes.
  script_->Answer(mrOk);      // "insert it": still the wrong disc
  script_->Answer(mrCancel);  // give up
  Choose(0);
  ASSERT_EQ(script_->Records().size(), 2u);
  EXPECT_EQ(script_->Texts()[0],
            "Spreadsheets is currently not in the CD-ROM tray. Please insert it and then click on OK.");
  EXPECT_EQ(form->Screen, scCourseSelection);

  // The right disc: the intro movie plays from the movie folder.
  WriteFile("e/C1/Course.ini", "[Main]\r\nCourseId=C1\r\n");
  Choose(0);
  ASSERT_EQ(form->Screen, scIntroMovie);
  EXPECT_EQ(form->StreamDir, Disc("C1"));
  EXPECT_TRUE(media->IsLoaded());
  EXPECT_EQ(media->LoadedPath(), Disc("C1") + "introC1.avi");
  EXPECT_FALSE(media->IsPaused());
  EXPECT_FALSE(form->btnGenesisContinue->isHidden());
  EXPECT_EQ(form->MoviePanel->geometry(),
            QRect(form->GenesisMovieLeft, form->GenesisMovieTop, 320, 240));
  EXPECT_FALSE(form->MovieFrame->isHidden());
  EXPECT_EQ(Directory->lblTitle->text(), "Spreadsheets");
  EXPECT_EQ(GlossaryForm->lblTitle->text(), "Spreadsheets");

  // The movie's end leads to the movie page.
  ASSERT_TRUE(media->EndClip());
  test::Pump();
  EXPECT_EQ(form->Screen, scMoviePage);
  EXPECT_TRUE(form->btnGenesisContinue->isHidden());
  EXPECT_EQ(form->MovieFrame->pos(), QPoint(form->MovieFrameLeft, form->MovieFrameTop));
}

TEST_F(CoursesTest, ADiscWithoutCourseIniPassesOnItsIntroMovieAndContinueGoesOn) {
  InstallCourse("C1", "Spreadsheets");
  // Without Course.ini the disc passes only if its intro movie is there. Removing it makes the
  // check prompt, and the prompt is answered with Cancel.
  std::filesystem::remove(Disc("C1") + "introC1.avi");
  form->SetScreen(scLogin);
  form->SetScreen(scCourseSelection);
  script_->Answer(mrCancel);
  Choose(0);
  EXPECT_EQ(form->Screen, scCourseSelection);

  WriteFile("e/C1/introC1.avi", "movie");
  // Enter in the list chooses like the button.
  QTest::keyClick(form->CourseListbox, Qt::Key_Return);
  ASSERT_EQ(form->Screen, scIntroMovie);
  form->btnGenesisContinue->click();
  EXPECT_EQ(form->Screen, scMoviePage);
  // Passes if the movie is unloaded or paused.
  EXPECT_FALSE(media->IsLoaded() && !media->IsPaused());  // stopped on leaving
}

TEST_F(CoursesTest, ChoosingAgainLeavesOneIndexAndGlossaryOfTheNewCourse) {
  InstallCourse("C1", "Spreadsheets", false);
  InstallCourse("C2", "Letters", false);
  {
    db::TGlossary g1(form->EngineLibrary, form->Context, root_ + "/d/data/c1/");
    g1.AddTerm("Cell", "A {b}box{/b} of the grid");
    db::TGlossary g2(form->EngineLibrary, form->Context, root_ + "/d/data/c2/");
    g2.AddTerm("Margin", "Space around the text");
  }
  form->SetScreen(scLogin);
  form->SetScreen(scCourseSelection);
  Choose(0);
  form->Glossary->ListTerms();
  // Set by hand here; choosing another course must clear it and empty the list.
  form->GlossaryListed = true;  // as the movie page does once
  ASSERT_EQ(GlossaryForm->ListBox1->Count(), 1);
  EXPECT_EQ(GlossaryForm->ListBox1->ItemText(0), "Cell");

  Choose(1);
  EXPECT_EQ(form->CourseId, "C2");
  EXPECT_FALSE(form->GlossaryListed);
  EXPECT_EQ(GlossaryForm->ListBox1->Count(), 0);
  form->Glossary->ListTerms();
  ASSERT_EQ(GlossaryForm->ListBox1->Count(), 1);
  EXPECT_EQ(GlossaryForm->ListBox1->ItemText(0), "Margin");
  EXPECT_EQ(GlossaryForm->ListBox1->Kind(0), lrHeading);
}

// ---- The floating windows ------------------------------------------------------------

TEST_F(CoursesTest, GlossaryTermShowsItsDefinitionWithoutMarkup) {
  InstallCourse("C1", "Spreadsheets", false);
  {
    db::TGlossary g(form->EngineLibrary, form->Context, root_ + "/d/data/c1/");
    g.AddTerm("Cell", "Press {b}Enter{/b} now");
  }
  form->SetScreen(scLogin);
  form->SetScreen(scCourseSelection);
  Choose(0);
  form->Glossary->ListTerms();
  // A term with no table row; clicking it must show an empty definition rather than fail.
  GlossaryForm->AddTerm("Missing");  // a term the table does not hold
  GlossaryForm->show();
  EXPECT_EQ(GlossaryForm->pos(), form->pos() + QPoint(460, 30));

  // Clicking a term hides the list and shows the definition window, with the braces markup
  // stripped.
  GlossaryForm->ListBox1->SetItemIndex(0);
  GlossaryForm->ListBox1Click();
  EXPECT_TRUE(GlossaryForm->isHidden());
  EXPECT_TRUE(GlossaryScreen->isVisible());
  EXPECT_EQ(GlossaryScreen->pos(), form->pos() + QPoint(10, 11));
  EXPECT_EQ(GlossaryScreen->Term->text(), "Cell");
  EXPECT_EQ(GlossaryScreen->Definition->text(), "Press Enter now");

  GlossaryForm->ListBox1->SetItemIndex(1);
  GlossaryForm->ListBox1Click();
  EXPECT_EQ(GlossaryScreen->Term->text(), "Missing");
  EXPECT_EQ(GlossaryScreen->Definition->text(), "");
  GlossaryScreen->btnClose->click();
  EXPECT_TRUE(GlossaryScreen->isHidden());
}

TEST(GlossaryMarkup, BracesAndWhatTheyHoldAreRemoved) {
  // Each '{' drops everything up to the next '}'. "a}b{c}d" keeps the lone '}' and drops "{c}".
  // "{{nested}}" drops "{{nested}" and leaves "}". A '{' with no closing '}' after it stays as it
  // is.
  const std::pair<std::string, std::string> cases[] = {
      {"plain text", "plain text"},
      {"Press {b}Enter{/b} now", "Press Enter now"},
      {"{x}{y}z", "z"},
      {"a}b{c}d", "a}bd"},
      {"open {brace never closed", "open {brace never closed"},
      {"{a}b{ tail", "b{ tail"},
      {"{{nested}}", "}"},
      {"", ""},
  };
  for (const auto &[in, out] : cases) EXPECT_EQ(RemoveGlossaryMarkup(in), out) << in;
}

// Rows by index: 0 "Basics" page, 1 "Open", 2 "Save" (created with mark 1), 3 "More" page, 4
// "Print". The callbacks record navigation and the marks sent to the chapter bar.
class DirectoryTest : public CoursesTest {
 protected:
  // Two pages: page 1 with buttons 1 and 2, page 2 with button 1.
  void SetUp() override {
    CoursesTest::SetUp();
    dir = Directory;
    dir->Clear();
    dir->AddPageRow("Basics", 1);
    dir->AddButtonRow("Open", "Basics", 1, 1);
    dir->AddButtonRow("Save", "Basics", 1, 2, 1);
    dir->AddPageRow("More", 2);
    dir->AddButtonRow("Print", "More", 2, 1);
    dir->OnGoToPageButton = [this](int32_t page, int32_t button) { went.emplace_back(page, button); };
    dir->OnButtonMark = [this](int32_t button, int32_t mark) { barMarks.emplace_back(button, mark); };
    // Only rows of the current page pass their marks on to the chapter bar.
    form->CurrentPage = 1;
    dir->show();
    // Pump lets the shown list lay out, so visualItemRect gives real positions.
    test::Pump();
  }

  QPoint RowCentre(int row) const { return dir->ListBox1->visualItemRect(dir->ListBox1->item(row)).center(); }
  void RightClick(QPoint at) { QTest::mouseClick(dir->ListBox1->viewport(), Qt::RightButton, {}, at); }

  TDirectory *dir = nullptr;
  std::vector<std::pair<int32_t, int32_t>> went, barMarks;
};

TEST_F(DirectoryTest, RowsCarryPagesButtonsAndMarks) {
  ASSERT_EQ(dir->RowCount(), 5);
  EXPECT_TRUE(dir->IsPageRow(0));
  EXPECT_FALSE(dir->IsPageRow(1));
  // Row 2 is "Save", page 1, button 2, and it holds 2 * 65536 + 1 = 131073.
  EXPECT_EQ(dir->ListBox1->ItemObject(2), 2 * 65536 + 1);
  EXPECT_EQ(dir->ListBox1->Prefix(2), "Basics");
  EXPECT_EQ(dir->RowPage(4), 2);
  EXPECT_EQ(dir->RowButton(4), 1);
  // Page rows carry button 0.
  EXPECT_EQ(dir->RowButton(3), 0);
  EXPECT_EQ(dir->Mark(2), 1);
  dir->SetMark(1, 1);
  dir->SetMark(0, 1);  // page rows keep their kind
  EXPECT_EQ(dir->Mark(1), 1);
  EXPECT_EQ(dir->ListBox1->Kind(0), lrHeading);
  EXPECT_EQ(dir->pos(), form->pos() + QPoint(300, 30));
  EXPECT_EQ(dir->size(), QSize(167, 306));
}

TEST_F(DirectoryTest, ClickingARowGoesToItsPageAndButton) {
  // A left click on page row 3 hides the directory and goes to page 2 with button 0. Selecting row
  // 2 in code then goes to page 1, button 2.
  QTest::mouseClick(dir->ListBox1->viewport(), Qt::LeftButton, {}, RowCentre(3));
  EXPECT_TRUE(dir->isHidden());
  dir->show();
  dir->SetSelectedRow(2);
  dir->ListBox1Click();
  EXPECT_EQ(went, (std::vector<std::pair<int32_t, int32_t>>{{2, 0}, {1, 2}}));
}

TEST_F(DirectoryTest, RightClickTogglesButtonMarksOnly) {
  // One mark byte per row, indexed by row, so byte 2 matches Save's mark.
  form->Bookmarks = std::string("\0\0\1\0\0", 5);
  RightClick(RowCentre(0));  // page row: nothing
  EXPECT_EQ(form->Bookmarks, std::string("\0\0\1\0\0", 5));
  EXPECT_EQ(dir->ListBox1->Kind(0), lrHeading);

  RightClick(RowCentre(1));  // current page: the chapter bar follows
  EXPECT_EQ(dir->Mark(1), 1);
  EXPECT_EQ(form->Bookmarks, std::string("\0\1\1\0\0", 5));
  RightClick(RowCentre(1));
  EXPECT_EQ(dir->Mark(1), 0);
  EXPECT_EQ(form->Bookmarks, std::string("\0\0\1\0\0", 5));
  RightClick(RowCentre(4));  // another page: the bar is left alone
  EXPECT_EQ(form->Bookmarks, std::string("\0\0\1\0\1", 5));
  // Only the two clicks on row 1 reach the bar, as button 0: the bar counts from 0 while the row's
  // button is 1.
  EXPECT_EQ(barMarks, (std::vector<std::pair<int32_t, int32_t>>{{0, 1}, {0, 0}}));
  EXPECT_EQ(dir->SelectedRow(), -1);  // a right click selects nothing

  // Below the last row: nothing. A marks string shorter than the directory
  // grows with unviewed marks.
  RightClick(QPoint(20, dir->ListBox1->viewport()->height() - 2));
  EXPECT_EQ(form->Bookmarks, std::string("\0\0\1\0\1", 5));
  // A two-byte string is padded with zeros to the five rows. Byte 4 still comes out 0: the toggle
  // flips row 4's own mark, which was 1 from the earlier click, not the padded byte.
  form->Bookmarks = std::string("\0\1", 2);
  RightClick(RowCentre(4));
  EXPECT_EQ(form->Bookmarks, std::string("\0\1\0\0\0", 5));
  // Right clicks never navigate.
  EXPECT_TRUE(went.empty());
}

}  // namespace
}  // namespace kestrel::player
