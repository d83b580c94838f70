// The user screens as a learner and an administrator use them: first
// registration, login, adding users and the administrator list.
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <cerrno>
#include <cstring>

#include "Codec.h"
#include "PlayerFixture.h"
#include "QtTestEnvironment.h"
#include "WriteFault.h"
#include "uTAssignment.h"
#include "uTTesting.h"
#include "uTUser.h"
#include "controls/VclControls.h"
#include "reports/uStudentLog.h"

namespace kestrel::player {
namespace {

using test::PlayerTest;

class UsersTest : public PlayerTest {
 protected:
  void FillRegistration(const std::string &first, const std::string &last, const std::string &name,
                        const std::string &password, const std::string &verify) {
    form->edtRegFirstName->setText(QString::fromStdString(first));
    form->edtRegLastName->setText(QString::fromStdString(last));
    form->edtRegUserName->setText(QString::fromStdString(name));
    form->edtRegPassword->setText(QString::fromStdString(password));
    form->edtRegVerifyPassword->setText(QString::fromStdString(verify));
  }

  void Login(const std::string &name, const std::string &password) {
    form->edtUserName->setText(QString::fromStdString(name));
    form->edtPassword->setText(QString::fromStdString(password));
    form->btnLogin->click();
  }

  // Registers the administrator "boss" and starts a new run (login screen).
  void WithAdministrator() {
    FillRegistration("Ada", "Boss", "boss", "secret", "secret");
    form->btnRegEnter->click();
    Stop();
    Start();
  }

  // The next administrator check is answered with these credentials.
  void AnswerAdminCheck(const std::string &name, const std::string &password) {
    script_->Act([name, password](QDialog &dialog) {
      dialog.findChild<QLineEdit *>("edtAdminUserName")->setText(QString::fromStdString(name));
      dialog.findChild<QLineEdit *>("edtAdminPassword")->setText(QString::fromStdString(password));
      dialog.findChild<QPushButton *>("btnOK")->click();
    });
  }

  // The plain messages shown since the record count was `from`.
  std::vector<std::string> MessagesFrom(size_t from) const {
    std::vector<std::string> texts;
    const auto &records = script_->Records();
    for (size_t i = from; i < records.size(); ++i)
      if (records[i].kind == MessageRecord::Message) texts.push_back(records[i].text);
    return texts;
  }

  std::vector<std::string> ListedUsers() const {
    std::vector<std::string> names;
    for (int i = 0; i < form->AddUserListBox->count(); ++i)
      names.push_back(form->AddUserListBox->item(i)->text().toStdString());
    return names;
  }
};

TEST_F(UsersTest, FirstRegistrationLogsInAndTheNextRunStartsOnLogin) {
  ASSERT_EQ(form->Screen, scRegistration);
  EXPECT_TRUE(form->btnRegEnter->isVisible() || !form->btnRegEnter->isHidden());
  EXPECT_TRUE(form->btnAdd->isHidden());

  // A required edit left empty: nothing happens.
  FillRegistration("Ada", "", "ada", "pw", "pw");
  form->btnRegEnter->click();
  EXPECT_TRUE(form->User->Empty());
  EXPECT_TRUE(script_->Records().empty());

  // An empty verify edit never matches.
  FillRegistration("Ada", "Lovelace", "ada", "pw", "");
  form->btnRegEnter->click();
  EXPECT_TRUE(form->User->Empty());
  ASSERT_EQ(script_->Texts().size(), 1u);
  EXPECT_EQ(script_->Texts().back(), "Password and Verify Password do not match.");
  EXPECT_EQ(form->edtRegUserName->text(), "ada");  // what was typed stays

  form->edtRegVerifyPassword->setText("pw");
  emit form->edtRegVerifyPassword->returnPressed();  // Enter registers
  EXPECT_EQ(form->Screen, scCourseSelection);
  EXPECT_GT(form->UserId, 0);
  EXPECT_TRUE(form->edtPassword->text().isEmpty());
  db::UserInfoStruct ada;
  ada.ID = form->UserId;
  form->User->GetUser(ada);
  EXPECT_EQ(ada.FirstName, "Ada");
  EXPECT_EQ(ada.LastName, "Lovelace");
  EXPECT_EQ(ada.Status, 1);

  Stop();
  Start();
  EXPECT_EQ(form->Screen, scLogin);
  EXPECT_FALSE(form->btnLogin->isHidden());
  EXPECT_FALSE(form->edtUserName->isHidden());
}

TEST_F(UsersTest, LoginRefusesUnknownUsersAndWrongPasswords) {
  WithAdministrator();
  Login("nobody", "secret");
  Login("boss", "Secret");
  Login("boss", "");  // an empty edit does nothing
  EXPECT_EQ(ModalCount("BadLogin"), 2);
  EXPECT_EQ(form->Screen, scLogin);

  form->edtPassword->setText("secret");
  emit form->edtPassword->returnPressed();
  EXPECT_EQ(form->Screen, scCourseSelection);
  EXPECT_TRUE(form->edtPassword->text().isEmpty());
  EXPECT_EQ(form->edtUserName->text(), "boss");
}

// A login whose status the disk does not take is told once, with the
// reason; the learner goes on to the course list, and the stored status
// stays as it was until a login stores it.
TEST_F(UsersTest, ALoginWhoseStatusCannotBeStoredIsToldOnceAndGoesOn) {
  WithAdministrator();
  db::UserInfoStruct boss;
  boss.ID = form->User->UserbyName("boss");
  form->User->SetStatus(boss.ID, 0, 0);
  const size_t from = script_->Records().size();
  {
    test::WriteFault fault(EROFS);
    for (int i = 0; i < 2; ++i) {
      form->SetScreen(scLogin);
      Login("boss", "secret");
      EXPECT_EQ(form->Screen, scCourseSelection);
    }
  }
  const std::vector<std::string> told = MessagesFrom(from);
  ASSERT_EQ(told.size(), 1u) << ::testing::PrintToString(told);
  EXPECT_EQ(told[0].rfind("Your login could not be stored: ", 0), 0u) << told[0];
  EXPECT_NE(told[0].find(std::strerror(EROFS)), std::string::npos) << told[0];
  form->User->GetUser(boss);
  EXPECT_EQ(boss.Status, 0);
  form->SetScreen(scLogin);
  Login("boss", "secret");
  form->User->GetUser(boss);
  EXPECT_EQ(boss.Status, 1);
  EXPECT_EQ(MessagesFrom(from).size(), 1u);
}

TEST_F(UsersTest, AddedUsersAreListedSortedAndTheEditsEmptied) {
  WithAdministrator();
  form->btnAddUser->click();
  ASSERT_EQ(form->Screen, scRegistration);
  EXPECT_FALSE(form->btnAdd->isHidden());
  EXPECT_FALSE(form->btnAdmin->isHidden());
  EXPECT_TRUE(form->btnRegEnter->isHidden());
  EXPECT_EQ(form->edtRegFirstName->pos(), QPoint(204, 245));
  EXPECT_EQ(form->edtRegVerifyPassword->pos(), QPoint(204, 369));
  EXPECT_EQ(ListedUsers(), std::vector<std::string>{"boss"});

  FillRegistration("Zed", "Last", "zed", "z1", "z1");
  form->btnAdd->click();
  FillRegistration("Amy", "First", "amy", "a1", "a1");
  emit form->edtRegVerifyPassword->returnPressed();  // Enter adds
  EXPECT_EQ(ListedUsers(), (std::vector<std::string>{"amy", "boss", "zed"}));
  EXPECT_TRUE(form->edtRegUserName->text().isEmpty());
  EXPECT_EQ(form->Screen, scRegistration);

  FillRegistration("Other", "Zed", "zed", "x", "x");
  form->btnAdd->click();
  EXPECT_EQ(LastPopup(), "User Name already exists in the system.");
  FillRegistration("Bob", "B", "bob", "x", "y");
  form->btnAdd->click();
  EXPECT_EQ(LastPopup(), "Password and Verify Password do not match.");
  EXPECT_FALSE(form->User->UserExists("bob"));
  EXPECT_EQ(form->edtRegUserName->text(), "bob");

  // Added users are no administrators, and log in.
  form->btnCancel->click();
  EXPECT_EQ(form->Screen, scLogin);
  Login("amy", "a1");
  EXPECT_EQ(form->Screen, scCourseSelection);
}

// What is typed into the name and password edits of both registration
// screens: refused before anything is stored, with the reason, when a name
// is blank or a text holds a character the stored code page lacks.
TEST_F(UsersTest, ANameThatCannotBeStoredAsTypedIsRefusedWithTheReason) {
  struct Case {
    const char *first, *last, *name, *password, *refusal;
  };
  const Case cases[] = {
      {"Ann", "Lee", "   ", "pw", "Please type a User Name, not only spaces."},
      {"  ", "Lee", "ann", "pw", "Please type a First Name, not only spaces."},
      {"Ann", "\t ", "ann", "pw", "Please type a Last Name, not only spaces."},
      {"J\u00f6rg", "Gro\u00df", "j\u00f6rg\u4e2d", "pw",
       "The User Name cannot be stored: its character 5 (U+4E2D) is not in the Western European character set."},
      {"J\u00f6rg\u5317", "Gro\u00df", "joerg", "pw",
       "The First Name cannot be stored: its character 5 (U+5317) is not in the Western European character set."},
      {"Ann", "Lee\U0001F600", "ann", "pw",
       "The Last Name cannot be stored: its character 4 (U+1F600) is not in the Western European character set."},
      {"Ann", "Lee", "ann", "pass\u4e2d",
       "The Password cannot be stored: its character 5 (U+4E2D) is not in the Western European character set."},
  };
  const auto tryAll = [&](QAbstractButton *button, std::vector<std::string> listed) {
    for (const Case &c : cases) {
      SCOPED_TRACE(c.refusal);
      const size_t from = script_->Records().size();
      FillRegistration(c.first, c.last, c.name, c.password, c.password);
      button->click();
      EXPECT_EQ(MessagesFrom(from), std::vector<std::string>{c.refusal});
      EXPECT_EQ(form->edtRegUserName->text(), QString::fromStdString(c.name));  // what was typed stays
      EXPECT_EQ(ListedUsers(), listed);
    }
  };
  tryAll(form->btnRegEnter, {});
  EXPECT_TRUE(form->User->Empty());
  EXPECT_EQ(form->Screen, scRegistration);

  // Letters of the code page are kept, and blanks around a name dropped.
  FillRegistration(" Zo\u00eb ", "Stra\u00dfe", " j\u00f6rg ", "pw\u00e9", "pw\u00e9");
  form->btnRegEnter->click();
  ASSERT_EQ(form->Screen, scCourseSelection);
  db::UserInfoStruct info;
  info.ID = form->UserId;
  form->User->GetUser(info);
  EXPECT_EQ(FromAnsi(info.UserName), QString::fromUtf8("j\u00f6rg"));
  EXPECT_EQ(FromAnsi(info.FirstName), QString::fromUtf8("Zo\u00eb"));
  EXPECT_EQ(FromAnsi(info.LastName), QString::fromUtf8("Stra\u00dfe"));
  Stop();
  Start();
  form->btnAddUser->click();
  tryAll(form->btnAdd, {"j\u00f6rg"});
  EXPECT_EQ(form->User->GetNextId(), 2);
}

// A name typed at login with a character the code page lacks is no
// stored name, even one stored with "?" in its place by an older version;
// nor is a name of blanks.
TEST_F(UsersTest, LoginComparesOnlyNamesThatCanBeStoredAsTyped) {
  WithAdministrator();
  db::UserInfoStruct older;
  older.UserName = "j\xF6rg?";  // Windows-1252
  older.Password = "pw";
  ASSERT_EQ(form->User->AddUser(older), 2);
  Login("j\u00f6rg\u5317", "pw");
  Login("   ", "secret");
  Login("boss", "secret\u4e2d");
  EXPECT_EQ(ModalCount("BadLogin"), 3);
  EXPECT_EQ(form->Screen, scLogin);
  Login("  boss ", "secret");
  EXPECT_EQ(form->Screen, scCourseSelection);
  EXPECT_EQ(form->UserId, 1);
}

// The user-name edits take the twenty characters a name is stored as, so
// the name typed is the one stored, listed and logged in with.
TEST_F(UsersTest, UserNameEditsTakeTheTwentyCharactersThatAreStored) {
  const std::string typed = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ0";  // 63
  const auto type = [&](QLineEdit *edit, size_t n) {
    edit->clear();
    QTest::keyClicks(edit, QString::fromStdString(typed.substr(0, n)));
    return edit->text().toStdString();
  };
  for (const size_t n : {20u, 21u, 63u}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(type(form->edtRegUserName, n), typed.substr(0, 20));
    EXPECT_EQ(type(form->edtUserName, n), typed.substr(0, 20));
  }
  FillRegistration("Ada", "Boss", "", "secret", "secret");
  type(form->edtRegUserName, 63);
  form->btnRegEnter->click();
  ASSERT_EQ(form->Screen, scCourseSelection);
  Stop();
  Start();
  form->btnAddUser->click();
  EXPECT_EQ(ListedUsers(), std::vector<std::string>{typed.substr(0, 20)});
  for (const size_t n : {20u, 21u, 63u}) EXPECT_EQ(type(form->edtRegUserName, n), typed.substr(0, 20));
  // The same twenty characters are taken.
  FillRegistration("Bea", "Twin", "", "pw", "pw");
  type(form->edtRegUserName, 63);
  form->btnAdd->click();
  EXPECT_EQ(LastPopup(), "User Name already exists in the system.");
  // The administrator check's user name too.
  script_->Act([&](QDialog &dialog) {
    auto *name = dialog.findChild<QLineEdit *>("edtAdminUserName");
    for (const size_t n : {20u, 21u, 63u}) EXPECT_EQ(type(name, n), typed.substr(0, 20));
    dialog.findChild<QLineEdit *>("edtAdminPassword")->setText("secret");
    dialog.findChild<QPushButton *>("btnOK")->click();
  });
  form->btnAdmin->click();
  EXPECT_EQ(form->Screen, scAdminList);
  form->btnAdminDone->click();
  form->btnCancel->click();
  type(form->edtUserName, 63);
  form->edtPassword->setText("secret");
  form->btnLogin->click();
  EXPECT_EQ(form->Screen, scCourseSelection);
}

// A learner who cannot be stored (here the disk takes no writes) is told so
// with the reason, never as a name that is taken; nothing is listed or
// cleared, and the same click adds the learner once writes work again.
TEST_F(UsersTest, ALearnerThatCannotBeStoredIsToldWhyAndNeitherListedNorCleared) {
  {
    test::WriteFault fault(EROFS);
    FillRegistration("Ada", "Boss", "boss", "secret", "secret");
    form->btnRegEnter->click();
    const std::vector<std::string> told = MessagesFrom(0);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].rfind("The learner boss could not be stored: ", 0), 0u) << told[0];
    EXPECT_NE(told[0].find(std::strerror(EROFS)), std::string::npos);
    EXPECT_EQ(form->Screen, scRegistration);
    EXPECT_TRUE(form->User->Empty());
  }
  form->btnRegEnter->click();
  ASSERT_EQ(form->Screen, scCourseSelection);
  Stop();
  Start();
  form->btnAddUser->click();
  const size_t from = script_->Records().size();
  {
    test::WriteFault fault(ENOSPC);
    FillRegistration("Dora", "Idle", "dora", "d1", "d1");
    form->btnAdd->click();
    const std::vector<std::string> told = MessagesFrom(from);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].rfind("The learner dora could not be stored: ", 0), 0u) << told[0];
    EXPECT_NE(told[0].find(std::strerror(ENOSPC)), std::string::npos);
    EXPECT_EQ(ListedUsers(), std::vector<std::string>{"boss"});
    EXPECT_EQ(form->edtRegUserName->text(), "dora");
    EXPECT_EQ(form->edtRegFirstName->text(), "Dora");
    EXPECT_EQ(form->edtRegPassword->text(), "d1");
    EXPECT_FALSE(form->User->UserExists("dora"));
  }
  form->btnAdd->click();
  EXPECT_EQ(ListedUsers(), (std::vector<std::string>{"boss", "dora"}));
  EXPECT_EQ(MessagesFrom(from).size(), 1u);
  EXPECT_EQ(script_->Records().size(), from + 1);
  EXPECT_TRUE(form->edtRegUserName->text().isEmpty());
}

TEST_F(UsersTest, AdministratorListNeedsAnAdministratorAndShowsEveryTestAssignment) {
  WithAdministrator();
  form->btnAddUser->click();
  FillRegistration("Carl", "Learner", "carl", "c1", "c1");
  form->btnAdd->click();
  FillRegistration("Dora", "Idle", "dora", "d1", "d1");
  form->btnAdd->click();

  // Carl has three course tests, one with results, and the first twice (as
  // two courses that share it assigned it before): listed once, with the
  // row its results go to.
  db::TTesting &testing = *form->Testing;
  std::filesystem::create_directories(root_ + "/d/data/tests");
  testing.AddTest("T1", "P1", "tests\\", "q1", "Spreadsheets Test");
  testing.AddTest("T2", "P1", "tests\\", "q2", "Letters Test");
  testing.AddTest("T3", "P1", "tests\\", "q3", "Slides Test");
  const int32_t carl = form->User->UserbyName("carl");
  for (const char *t : {"T1", "T2", "T3"}) form->Assignment->AddAssignment(carl, 257, 0, t);
  form->Assignment->AddAssignment(carl, 258, 0, "C1");  // a course: not listed
  form->Assignment->AddAssignment(carl, 257, 0, "T1");
  ASSERT_TRUE(form->Assignment->GoToAssignment(carl, "T2"));
  form->Assignment->SetLastPost(75);
  form->Assignment->SetBestPost(90);
  ASSERT_TRUE(form->Assignment->GoToAssignment(carl, "T1"));
  form->Assignment->SetLastPost(0);
  form->Assignment->SetBestPost(40);

  // Refused: cancelled, a wrong password, a learner who is no administrator.
  form->btnAdmin->click();
  AnswerAdminCheck("boss", "wrong");
  form->btnAdmin->click();
  AnswerAdminCheck("carl", "c1");
  form->btnAdmin->click();
  EXPECT_EQ(LastPopup(), "Only an administrator can open the administrator list.");
  EXPECT_EQ(ModalCount("BadLogin"), 1);
  EXPECT_EQ(form->Screen, scRegistration);

  AnswerAdminCheck("boss", "secret");
  form->btnAdmin->click();
  ASSERT_EQ(form->Screen, scAdminList);
  QTreeWidget &view = *form->AdminListView;
  EXPECT_EQ(view.geometry(), QRect(48, 148, 547, 248));
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < view.topLevelItemCount(); ++i) {
    std::vector<std::string> row;
    for (int c = 0; c < 5; ++c) row.push_back(view.topLevelItem(i)->text(c).toStdString());
    rows.push_back(row);
  }
  const std::vector<std::vector<std::string>> expected = {
      {"boss", "Ada Boss", "", "", ""},
      {"carl", "Carl Learner", "Spreadsheets Test", "0%", "40%"},
      {"carl", "Carl Learner", "Letters Test", "75%", "90%"},
      {"carl", "Carl Learner", "Slides Test", "", ""},  // no results yet
      {"dora", "Dora Idle", "", "", ""},
  };
  EXPECT_EQ(rows, expected);
  EXPECT_FALSE(testing.IsOpen);

  // The student log gets the list's rows.
  form->btnAdminPrint->click();
  ASSERT_EQ(StudentLog->Rows().size(), 5u);
  EXPECT_EQ(StudentLog->Rows()[2].Course, "Letters Test");
  EXPECT_EQ(StudentLog->Rows()[2].BestPost, "90%");
  EXPECT_FALSE(StudentLog->Rows()[0].HasCourse);
  EXPECT_TRUE(StudentLog->Rows()[1].HasCourse);
  EXPECT_TRUE(StudentLog->Rows()[3].HasCourse);
  EXPECT_EQ(StudentLog->Rows()[3].Course, "Slides Test");
  EXPECT_EQ(StudentLog->Rows()[3].LastPost, "");
  form->btnAdminDone->click();
  EXPECT_EQ(form->Screen, scRegistration);
  EXPECT_TRUE(form->AdminListView->isHidden());
}

}  // namespace
}  // namespace kestrel::player
