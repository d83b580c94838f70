// Shots of the user screens, the course list and intro movie, and the
// directory and glossary windows. Shots run in name order: the first
// registration (first_user_registration) comes before any shot adds a user.
#include <QDir>
#include <QLabel>
#include <QLineEdit>

#include "Paths.h"
#include "Screens.h"
#include "uTAssignment.h"
#include "uTCourses.h"
#include "uTTesting.h"
#include "uTUser.h"
#include "controls/VclControls.h"
#include "panels/uGlossary.h"
#include "panels/uGlossaryScreen.h"
#include "panels/udirectory.h"
#include "screens/uLantern.h"

using namespace kestrel::player;

namespace {

// Gives the id of the user called name, adding that user with password "secret" only when the name
// is not yet taken, so shots that run in any order share one row per user.
int32_t EnsureUser(kestrel::screens::Shot &shot, const std::string &name, const std::string &first,
                   const std::string &last) {
  if (Form1->User->UserExists(name)) return Form1->User->UserbyName(name);
  return shot.AddUser(name, "secret", first, last);
}

void MakeFolder(const std::string &path) {
  // Does nothing when TryNativePath gives no path, so a folder that cannot be mapped is skipped
  // without error.
  if (auto native = kestrel::TryNativePath(path)) QDir().mkpath(QString::fromStdString(*native));
}

// Three installed courses with their tests; the learner "ann" is assigned
// to them and has results in one.
int32_t EnsureCourses(kestrel::screens::Shot &shot) {
  // Ann is made first so that her id exists for the assignments added below.
  const int32_t ann = EnsureUser(shot, "ann", "Ann", "Example");
  struct Course {
    const char *id, *title;
  };
  const Course courses[] = {{"C1", "Working with Spreadsheets"},
                            {"C2", "Writing Letters and Reports"},
                            {"C3", "Presentations that Work"}};
  MakeFolder(Form1->DatabaseDir + "tests");
  for (const Course &c : courses) {
    // A course already added by an earlier shot is skipped whole, so calling this again adds no
    // second course, test or assignment.
    if (Form1->Courses->Exists(c.id)) continue;
    // For course "C1" this gives the folder "course" + "C1" + "\\", that is courseC1\.
    const std::string folder = std::string("course") + c.id + "\\";
    MakeFolder(Form1->DatabaseDir + folder);
    // The course's test id is "T" plus the course id, for "C1" that is "TC1", the same id the test
    // is added under next.
    Form1->Courses->AddCourse(c.id, c.title, std::string("T") + c.id, "P", folder, "intro", 1, 257, 0);
    Form1->Testing->AddTest(std::string("T") + c.id, "P1", "tests\\", std::string("q") + c.id,
                            std::string(c.title) + " Test");
    // Each course is assigned to ann twice: with 258 under the course id and with 257 under its
    // test id.
    Form1->Assignment->AddAssignment(ann, 258, 0, c.id);
    Form1->Assignment->AddAssignment(ann, 257, 0, std::string("T") + c.id);
  }
  // Runs on every call, even when all the courses already existed, so ann's results on test TC2
  // are set to last 70 and best 85 again each time.
  if (Form1->Assignment->GoToAssignment(ann, "TC2")) {
    Form1->Assignment->SetLastPost(70);
    Form1->Assignment->SetBestPost(85);
  }
  return ann;
}

void Fill(QLineEdit *edit, const char *text) { edit->setText(text); }

}  // namespace

KESTREL_SHOT(users_courses_list) {
  // The course list opens with ann as the current user, the learner EnsureCourses assigned to the
  // courses.
  Form1->UserId = EnsureCourses(shot);
  Form1->SetScreen(scCourseSelection);
  shot.Grab(Form1);
}

KESTREL_SHOT(users_courses_intro_movie) {
  Form1->UserId = EnsureCourses(shot);
  Form1->CourseId = "C1";
  Form1->StreamDir = Form1->DatabaseDir + "nodisc\\";
  Form1->SetScreen(scIntroMovie);
  shot.Grab(Form1);
  // Back on the course list, so the next shot does not start on the movie screen.
  Form1->SetScreen(scCourseSelection);
}

KESTREL_SHOT(users_courses_directory) {
  Directory->lblTitle->setText("Working with Spreadsheets");
  // Emptied before the rows are added, so rows from an earlier grab are not shown twice.
  Directory->Clear();
  // Each row is a page title followed by up to four button titles; nullptr ends the shorter rows,
  // and the third page has just two buttons.
  const char *pages[][5] = {{"Getting Started", "The Window", "Menus and Toolbars", "Opening a Workbook", nullptr},
                            {"Entering Data", "Typing in Cells", "Numbers and Dates", "Filling a Series", nullptr},
                            {"Formulas", "Adding a Column", "Copying Formulas", nullptr, nullptr}};
  for (int p = 0; p < 3; ++p) {
    Directory->AddPageRow(pages[p][0], p + 1);
    // b stops at the first nullptr; the last argument is true for every button of page 1 and for
    // only the first button of page 2 (p == 1, b == 1).
    for (int b = 1; b < 5 && pages[p][b]; ++b) Directory->AddButtonRow(pages[p][b], pages[p][0], p + 1, b, p == 0 || (p == 1 && b == 1));
  }
  Directory->SetSelectedRow(6);
  Directory->show();
  shot.Grab(Directory);
  Directory->hide();
}

KESTREL_SHOT(users_courses_glossary) {
  GlossaryForm->lblTitle->setText("Working with Spreadsheets");
  GlossaryForm->Clear();
  for (const char *term : {"Absolute Reference", "Active Cell", "AutoFill", "Cell", "Chart", "Column", "Formula",
                           "Function", "Range", "Workbook", "Worksheet"})
    GlossaryForm->AddTerm(term);
  GlossaryForm->show();
  shot.Grab(GlossaryForm, "list");
  GlossaryForm->hide();

  GlossaryScreen->Term->setText("Absolute Reference");
  // The definition holds {b}...{/b} markup and is passed through RemoveGlossaryMarkup before it is
  // put in the label.
  GlossaryScreen->Definition->setText(QString::fromStdString(RemoveGlossaryMarkup(
      "A cell address that does not change when a formula is copied. Type a {b}${/b} before the column letter "
      "and the row number, as in $A$1.")));
  GlossaryScreen->show();
  shot.Grab(GlossaryScreen, "definition");
  GlossaryScreen->hide();
}

KESTREL_SHOT(first_user_registration) {
  // When any user already exists this shot grabs nothing, since the first registration screen can
  // only be shown while no user exists.
  if (!Form1->User->Empty()) return;  // only before any user exists
  Form1->SetScreen(scRegistration);
  Fill(Form1->edtRegFirstName, "Ann");
  Fill(Form1->edtRegLastName, "Example");
  Fill(Form1->edtRegUserName, "ann");
  Fill(Form1->edtRegPassword, "secret");
  Fill(Form1->edtRegVerifyPassword, "secret");
  shot.Grab(Form1);
}

KESTREL_SHOT(users_registration_add) {
  // Three users exist before the form opens; Dan's names are typed but no password is filled and
  // nothing is submitted, so no fourth user is added.
  EnsureUser(shot, "ann", "Ann", "Example");
  EnsureUser(shot, "ben", "Ben", "Baker");
  EnsureUser(shot, "cara", "Cara", "Cole");
  Form1->SetScreen(scRegistration);
  Fill(Form1->edtRegFirstName, "Dan");
  Fill(Form1->edtRegLastName, "Doe");
  Fill(Form1->edtRegUserName, "dan");
  shot.Grab(Form1);
}

KESTREL_SHOT(users_login) {
  EnsureUser(shot, "ann", "Ann", "Example");
  Form1->SetScreen(scLogin);
  Fill(Form1->edtUserName, "ann");
  Fill(Form1->edtPassword, "secret");
  shot.Grab(Form1);
  // Cleared after the grab so the typed password is not left in the login field for later shots.
  Form1->edtPassword->clear();
}

KESTREL_SHOT(users_admin_list) {
  // Ann gets her courses and results; ben is added as a user with no assignments.
  EnsureCourses(shot);
  EnsureUser(shot, "ben", "Ben", "Baker");
  Form1->SetScreen(scAdminList);
  shot.Grab(Form1);
  Form1->SetScreen(scRegistration);
}
