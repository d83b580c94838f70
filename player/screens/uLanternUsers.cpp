// The user screens: login (4), registration of the first user or adding
// users (13), and the administrator list of every learner's test results
// (15), which only an administrator may open.
#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>

#include <string>
#include <unordered_set>

#include "Codec.h"
#include "MessageService.h"
#include "uTAssignment.h"
#include "uTTesting.h"
#include "uTUser.h"
#include "controls/ChapterBarX_TLB.h"
#include "controls/VclControls.h"
#include "dialogs/uBadLogin.h"
#include "dialogs/uMessagePopup.h"
#include "logic/uWriteNotice.h"
#include "reports/uStudentLog.h"
#include "screens/uLantern.h"

namespace kestrel::player {

namespace {

constexpr TColor kEditColor = 44207513;
constexpr TColor kMainColor = 40063587;
constexpr char kEnter = 13;

// The rights text that marks an administrator; the first user registered
// gets it.
const char kAdministratorRights[] = "ADMIN";

bool IsAdministrator(const std::string &rights) {
  std::string r;
  for (char c : rights)
    if (static_cast<unsigned char>(c) > 32) r += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r == kAdministratorRights;
}

std::string Text(const QLineEdit *edit) { return ToAnsi(edit->text()); }

// A name as it is stored and compared: without blanks around it.
std::string NameText(const QLineEdit *edit) { return ToAnsi(edit->text().trimmed()); }

// Whether the login edits hold a name and a password that some user could
// have: one the stored code page cannot hold exactly would otherwise be
// compared as another text (with "?" in its place).
bool Storable(const QLineEdit *name, const QLineEdit *password) {
  return !name->text().trimmed().isEmpty() && AnsiMissingAt(name->text()) < 0 && AnsiMissingAt(password->text()) < 0;
}

// Why the text of an edit cannot be stored as the field `field`; empty
// when it can. A name may not be blank; no field may hold a character the
// stored code page lacks.
std::string Refusal(const QLineEdit *edit, const char *field, bool name) {
  if (name && edit->text().trimmed().isEmpty()) return std::string("Please type a ") + field + ", not only spaces.";
  // The character itself cannot be put in the message (its text is in the
  // same code page): it is named by its place and its code.
  const qsizetype at = AnsiMissingAt(edit->text());
  if (at < 0) return {};
  const uint code = edit->text().toUcs4()[at];
  return std::string("The ") + field + " cannot be stored: its character " + std::to_string(at + 1) + " (U+" +
         QString::number(code, 16).toUpper().rightJustified(4, '0').toStdString() +
         ") is not in the Western European character set.";
}

// Calls `visit` with the record of every user there is, by id.
template <typename Visit>
void ForEachUser(db::TUser &users, Visit &&visit) {
  const int32_t last = users.GetNextId();
  for (int32_t id = 1; id <= last; ++id) {
    if (!users.UserExistsByID(id)) continue;
    db::UserInfoStruct info;
    info.ID = id;
    users.GetUser(info);
    visit(info);
  }
}

QColor Color(TColor c) { return ColorFromTColor(c, QApplication::palette()); }

QLineEdit *MakeEdit(QWidget *parent, const char *name, int pixelSize, bool password) {
  auto *edit = new QLineEdit(parent);
  edit->setObjectName(name);
  QFont font("Arial");
  font.setPixelSize(pixelSize);
  edit->setFont(font);
  QPalette pal = edit->palette();
  pal.setColor(QPalette::Base, Color(kEditColor));
  pal.setColor(QPalette::Text, Qt::white);
  edit->setPalette(pal);
  if (password) edit->setEchoMode(QLineEdit::Password);
  edit->hide();
  return edit;
}

TSpeedButton *MakeButton(QWidget *parent, const char *name, const char *caption, QRect bounds) {
  auto *button = new TSpeedButton(parent);
  button->setObjectName(name);
  button->setText(caption);  // drawn while the skin gives no glyph
  button->setGeometry(bounds);
  button->hide();
  return button;
}

// The question in front of the administrator list: an administrator's
// user name and password.
class TAdminCheck : public QDialog {
 public:
  explicit TAdminCheck(QWidget *parent) : QDialog(parent) {
    setObjectName("AdminCheck");
    setWindowTitle("Administrator");
    setFixedSize(326, 166);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Color(kMainColor));
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);

    auto *prompt = new QLabel("Only an administrator may see every learner's results.", this);
    prompt->setWordWrap(true);
    prompt->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    prompt->setGeometry(12, 8, 302, 34);
    auto *nameLabel = new QLabel("User Name", this);
    nameLabel->setGeometry(16, 50, 90, 26);
    auto *passwordLabel = new QLabel("Password", this);
    passwordLabel->setGeometry(16, 84, 90, 26);
    UserName = MakeEdit(this, "edtAdminUserName", 16, false);
    UserName->setMaxLength(db::TUser::UserNameLength);
    UserName->setGeometry(110, 50, 200, 26);
    UserName->show();
    Password = MakeEdit(this, "edtAdminPassword", 16, true);
    Password->setGeometry(110, 84, 200, 26);
    Password->show();
    auto *ok = new QPushButton("OK", this);
    ok->setObjectName("btnOK");
    ok->setGeometry(110, 124, 96, 30);
    ok->setDefault(true);
    auto *cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("btnCancel");
    cancel->setGeometry(214, 124, 96, 30);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  }

  QLineEdit *UserName;
  QLineEdit *Password;
};

// A test result as the administrator list shows it: a percentage, or an
// empty text while there is none (-1 stored).
QString ResultText(int32_t percent) { return percent < 0 ? QString() : QString::number(percent) + "%"; }

// Marks the administrator list's rows that hold a test assignment: their
// results may be empty.
constexpr int kHoldsTest = Qt::UserRole;

}  // namespace

void TForm1::CreateUserControls() {
  edtUserName = MakeEdit(this, "edtUserName", 19, false);
  edtUserName->setGeometry(242, 269, 246, 30);
  // A user name is stored as its first characters: the edits take no more,
  // so the name typed is the name stored and compared.
  edtUserName->setMaxLength(db::TUser::UserNameLength);
  edtPassword = MakeEdit(this, "edtPassword", 19, true);
  edtPassword->setGeometry(242, 314, 246, 30);
  btnLogin = MakeButton(this, "btnLogin", "Login", QRect(240, 357, 152, 39));
  btnAddUser = MakeButton(this, "btnAddUser", "Add User", QRect(240, 417, 152, 39));

  QLineEdit **regEdits[] = {&edtRegFirstName, &edtRegLastName, &edtRegUserName, &edtRegPassword,
                            &edtRegVerifyPassword};
  const char *regNames[] = {"edtRegFirstName", "edtRegLastName", "edtRegUserName", "edtRegPassword",
                            "edtRegVerifyPassword"};
  const int regTops[] = {227, 258, 289, 319, 350};
  for (int i = 0; i < 5; ++i) {
    *regEdits[i] = MakeEdit(this, regNames[i], 16, i >= 3);
    (*regEdits[i])->setGeometry(300, regTops[i], 165, 26);
  }
  edtRegUserName->setMaxLength(db::TUser::UserNameLength);
  // Tab order: the registration edits, then the login edits.
  setTabOrder(edtUserName, edtRegFirstName);
  for (int i = 0; i < 4; ++i) setTabOrder(*regEdits[i], *regEdits[i + 1]);
  setTabOrder(edtRegVerifyPassword, edtPassword);

  btnRegEnter = MakeButton(this, "btnRegEnter", "Enter", QRect(316, 403, 128, 38));
  btnAdd = MakeButton(this, "btnAdd", "Add", QRect(206, 412, 152, 39));
  btnCancel = MakeButton(this, "btnCancel", "Cancel", QRect(24, 412, 152, 39));
  btnAdmin = MakeButton(this, "btnAdmin", "Administrator", QRect(378, 407, 152, 39));
  btnAdminPrint = MakeButton(this, "btnAdminPrint", "Print", QRect(348, 415, 152, 39));
  btnAdminDone = MakeButton(this, "btnAdminDone", "Done", QRect(110, 415, 152, 39));

  AddUserListBox = new QListWidget(this);
  AddUserListBox->setObjectName("AddUserListBox");
  {
    QFont font("Arial");
    font.setPixelSize(12);
    AddUserListBox->setFont(font);
    QPalette pal = AddUserListBox->palette();
    pal.setColor(QPalette::Base, Color(kEditColor));
    pal.setColor(QPalette::Text, Qt::white);
    AddUserListBox->setPalette(pal);
    AddUserListBox->setSortingEnabled(true);
    AddUserListBox->setUniformItemSizes(true);
    AddUserListBox->setStyleSheet("QListWidget::item { height: 15px; }");
    AddUserListBox->hide();
  }

  AdminListView = new QTreeWidget(this);
  AdminListView->setObjectName("AdminListView");
  {
    AdminListView->setRootIsDecorated(false);
    AdminListView->setItemsExpandable(false);
    AdminListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    AdminListView->setSelectionMode(QAbstractItemView::SingleSelection);
    {
      // The window's own font (8 point), not the desktop's larger one, so
      // headings and course titles fit the columns' widths.
      QFont font("MS Sans Serif");
      font.setPixelSize(11);
      AdminListView->setFont(font);
      AdminListView->header()->setFont(font);
    }
    AdminListView->setHeaderLabels({"User Name", "Real Name", "Course", "Last Post Test", "Best Post Test"});
    // Each column at least as wide as its heading (the first also holds the
    // sort mark), so no heading is cut; the course column takes the rest.
    const int widths[] = {73, 120, 150, 70, 70};
    const QFontMetrics metrics(AdminListView->header()->font());
    for (int i = 0; i < 5; ++i) {
      const int heading = metrics.horizontalAdvance(AdminListView->headerItem()->text(i)) + (i == 0 ? 26 : 12);
      AdminListView->setColumnWidth(i, std::max(widths[i], heading));
    }
    AdminListView->header()->setStretchLastSection(false);
    AdminListView->header()->setSectionResizeMode(2, QHeaderView::Stretch);
    AdminListView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    AdminListView->setSortingEnabled(true);
    AdminListView->sortByColumn(0, Qt::AscendingOrder);
    QPalette pal = AdminListView->palette();
    pal.setColor(QPalette::Base, Color(kEditColor));
    pal.setColor(QPalette::AlternateBase, Color(kEditColor));
    pal.setColor(QPalette::Text, Qt::white);
    AdminListView->setPalette(pal);
    AdminListView->hide();
  }

  connect(btnLogin, &QAbstractButton::clicked, this, [this] { btnLoginClick(); });
  connect(btnAddUser, &QAbstractButton::clicked, this, [this] { btnAddUserClick(); });
  connect(btnRegEnter, &QAbstractButton::clicked, this, [this] { btnRegEnterClick(); });
  connect(btnAdd, &QAbstractButton::clicked, this, [this] { btnAddClick(); });
  connect(btnCancel, &QAbstractButton::clicked, this, [this] { btnCancelClick(); });
  connect(btnAdmin, &QAbstractButton::clicked, this, [this] { btnAdminClick(); });
  connect(btnAdminDone, &QAbstractButton::clicked, this, [this] { btnAdminDoneClick(); });
  connect(btnAdminPrint, &QAbstractButton::clicked, this, [this] { btnAdminPrintClick(); });
  for (QLineEdit *edit : {edtPassword, edtRegVerifyPassword}) {
    connect(edit, &QLineEdit::returnPressed, this, [this, edit] {
      char key = kEnter;
      edtPasswordKeyPress(edit, key);
    });
  }
}

// ---- Login (4) ---------------------------------------------------------------

void TForm1::EnterLogin() {
  Screen = scLogin;
  ShowScreenBackground(scLogin);
  edtUserName->show();
  edtPassword->show();
  btnAddUser->show();
  btnLogin->setVisible(!User->Empty());
  edtUserName->setFocus();
}

void TForm1::LeaveLogin() {
  edtUserName->hide();
  edtPassword->hide();
  btnLogin->hide();
  btnAddUser->hide();
}

void TForm1::btnLoginClick() {
  if (edtUserName->text().isEmpty() || edtPassword->text().isEmpty()) return;
  const std::string name = NameText(edtUserName);
  const std::string password = Text(edtPassword);
  if (!Storable(edtUserName, edtPassword) || !User->UserExists(name)) {
    ShowModal(*BadLogin);
    return;
  }
  const int32_t id = User->Authenticate(name, password);
  if (id == -1) {
    ShowModal(*BadLogin);
    return;
  }
  UserId = id;
  // The password is not kept on the screen once it has served.
  edtPassword->clear();
  // Logged in; a status that cannot be stored is told, and the learner goes
  // on all the same.
  Progress.SetStatus(UserId, 1);
  SetScreen(scCourseSelection);
}

void TForm1::btnAddUserClick() { SetScreen(scRegistration); }

void TForm1::btnCancelClick() { SetScreen(scLogin); }

void TForm1::edtPasswordKeyPress(QObject *, char &Key) {
  if (Key != kEnter) return;
  if (Screen == scLogin) btnLoginClick();
  else if (Screen == scRegistration) {
    if (User->Empty()) btnRegEnterClick();
    else btnAddClick();
  }
  Key = 0;
}

// ---- Registration and adding users (13) ------------------------------------

void TForm1::EnterRegistration() {
  Screen = scRegistration;
  QLineEdit *edits[] = {edtRegFirstName, edtRegLastName, edtRegUserName, edtRegPassword, edtRegVerifyPassword};
  const bool first = User->Empty();
  ShowScreenBackground(scRegistration);
  if (first) {
    btnRegEnter->show();
  } else {
    btnAdd->show();
    btnCancel->show();
    btnAdmin->show();
    for (int i = 0; i < 5; ++i) edits[i]->move(204, 245 + 31 * i);
    ProcessPending();
    AddUserListBox->clear();
    ForEachUser(*User, [this](const db::UserInfoStruct &info) { AddUserListBox->addItem(FromAnsi(info.UserName)); });
    AddUserListBox->setGeometry(398, 244, 224, 152);
    AddUserListBox->show();
  }
  for (QLineEdit *edit : edits) {
    edit->clear();
    edit->show();
  }
  if (!first) edtRegFirstName->setFocus();
}

void TForm1::LeaveRegistration() {
  AddUserListBox->hide();
  btnRegEnter->hide();
  btnAdd->hide();
  btnCancel->hide();
  btnAdmin->hide();
  for (QLineEdit *edit : {edtRegFirstName, edtRegLastName, edtRegUserName, edtRegPassword, edtRegVerifyPassword})
    edit->hide();
}

namespace {

// The new user the registration edits describe; the first user of the
// table becomes the administrator.
db::UserInfoStruct NewUser(TForm1 &form) {
  db::UserInfoStruct record;
  record.UserName = NameText(form.edtRegUserName);
  record.Password = Text(form.edtRegPassword);
  record.FirstName = NameText(form.edtRegFirstName);
  record.LastName = NameText(form.edtRegLastName);
  record.EmpId = 1;
  if (form.User->Empty()) record.Rights = kAdministratorRights;
  return record;
}

bool RegistrationFilled(TForm1 &form) {
  return !form.edtRegFirstName->text().isEmpty() && !form.edtRegLastName->text().isEmpty() &&
         !form.edtRegUserName->text().isEmpty() && !form.edtRegPassword->text().isEmpty();
}

// Why the registration edits cannot make a user; empty when they can.
std::string RegistrationRefusal(TForm1 &form) {
  const std::pair<const QLineEdit *, const char *> names[] = {
      {form.edtRegFirstName, "First Name"}, {form.edtRegLastName, "Last Name"}, {form.edtRegUserName, "User Name"}};
  for (const auto &[edit, field] : names)
    if (std::string refusal = Refusal(edit, field, true); !refusal.empty()) return refusal;
  return Refusal(form.edtRegPassword, "Password", false);
}

// Adds the user the edits describe, names and all in one row: its id, -1
// when the name is taken, or TUser::NotStored (told here, with the reason)
// when the row could not be written.
int32_t AddRegisteredUser(TForm1 &form) {
  db::UserInfoStruct record = NewUser(form);
  const int32_t id = form.User->AddUser(record);
  if (id == db::TUser::NotStored)
    ShowMessage(NotStoredText("The learner " + record.UserName, form.User->LastWrite));
  return id;
}

}  // namespace

void TForm1::btnRegEnterClick() {
  if (!RegistrationFilled(*this)) return;
  if (const std::string refusal = RegistrationRefusal(*this); !refusal.empty()) {
    ShowMessage(refusal);
    return;
  }
  const std::string name = NameText(edtRegUserName);
  if (User->UserExists(name)) {
    ShowMessage("User Name of : " + name + ", Already exists in the system. Please choose a different User Name.");
    return;
  }
  if (edtRegPassword->text() != edtRegVerifyPassword->text()) {
    ShowMessage("Password and Verify Password do not match.");
    return;
  }
  const int32_t id = AddRegisteredUser(*this);
  if (id == -1)
    ShowMessage("User Name of : " + name + ", Already exists in the system. Please choose a different User Name.");
  if (id < 0) return;
  edtUserName->setText(edtRegUserName->text());
  edtPassword->setText(edtRegPassword->text());
  btnLoginClick();
}

void TForm1::btnAddClick() {
  if (!RegistrationFilled(*this)) return;
  if (const std::string refusal = RegistrationRefusal(*this); !refusal.empty()) {
    ShowMessage(refusal);
    return;
  }
  const std::string name = NameText(edtRegUserName);
  if (User->UserExists(name)) {
    MessagePopup->ShowText("User Name already exists in the system.");
    return;
  }
  if (edtRegPassword->text() != edtRegVerifyPassword->text()) {
    MessagePopup->ShowText("Password and Verify Password do not match.");
    return;
  }
  const int32_t id = AddRegisteredUser(*this);
  if (id == -1) MessagePopup->ShowText("User Name already exists in the system.");
  if (id < 0) return;
  AddUserListBox->addItem(FromAnsi(name));
  for (QLineEdit *edit : {edtRegFirstName, edtRegLastName, edtRegUserName, edtRegPassword, edtRegVerifyPassword})
    edit->clear();
  edtRegFirstName->setFocus();
}

// ---- Administrator list (15) ---------------------------------------------------

bool TForm1::CheckAdministrator() {
  TAdminCheck check(this);
  if (ShowModal(check) != QDialog::Accepted) return false;
  if (check.UserName->text().isEmpty() || check.Password->text().isEmpty()) return false;
  const std::string name = NameText(check.UserName);
  const std::string password = Text(check.Password);
  const bool storable = Storable(check.UserName, check.Password);
  check.Password->clear();
  const int32_t id = storable && User->UserExists(name) ? User->Authenticate(name, password) : -1;
  if (id == -1) {
    ShowModal(*BadLogin);
    return false;
  }
  db::UserInfoStruct info;
  info.ID = id;
  User->GetUser(info);
  if (!IsAdministrator(info.Rights)) {
    MessagePopup->ShowText("Only an administrator can open the administrator list.");
    return false;
  }
  return true;
}

void TForm1::btnAdminClick() {
  if (CheckAdministrator()) SetScreen(scAdminList);
}

void TForm1::btnAdminDoneClick() { SetScreen(scRegistration); }

void TForm1::btnAdminPrintClick() {
  // The student log prints the list's rows as they are shown.
  std::vector<StudentLogRow> rows;
  for (int i = 0; i < AdminListView->topLevelItemCount(); ++i) {
    const QTreeWidgetItem *item = AdminListView->topLevelItem(i);
    StudentLogRow row;
    row.UserName = ToAnsi(item->text(0));
    row.RealName = ToAnsi(item->text(1));
    row.HasCourse = item->data(2, kHoldsTest).toBool();
    row.Course = ToAnsi(item->text(2));
    row.LastPost = ToAnsi(item->text(3));
    row.BestPost = ToAnsi(item->text(4));
    rows.push_back(std::move(row));
  }
  PreviewStudentLog(rows);
}

void TForm1::EnterAdminList() {
  Screen = scAdminList;
  ShowScreenBackground(scAdminList);
  btnAdminPrint->show();
  btnAdminDone->show();
  AdminListView->setGeometry(48, 148, 547, 248);
  AdminListView->clear();
  AdminListView->show();
  ProcessPending();

  // Rows are added unsorted and sorted once at the end.
  AdminListView->setSortingEnabled(false);
  ForEachUser(*User, [this](const db::UserInfoStruct &info) {
    const int32_t id = info.ID;
    const QString caption = FromAnsi(info.UserName);
    const QString realName = FromAnsi(info.FirstName + " " + info.LastName);
    auto *row = new QTreeWidgetItem(AdminListView, QStringList{caption, realName});

    Assignment->ListAssignmentsByTypes(id, 257);
    bool first = true;
    // A test held twice (two courses that share it, assigned before a learner
    // held each test once) is listed once: its scores reach the first row.
    std::unordered_set<std::string> listed;
    for (const std::string &assignmentId : IdList) {
      Assignment->GoToRecord(std::atoi(assignmentId.c_str()));
      const std::string prodId = Assignment->GetProdId();
      if (!listed.insert(db::TrimStored(prodId)).second) continue;
      std::string title;
      if (Testing->OpenTest(prodId) == 0) title = Testing->OpenInfo.Title;
      else title = prodId.substr(0, prodId.find_last_not_of(' ') + 1);  // no such test
      if (!first) row = new QTreeWidgetItem(AdminListView, QStringList{caption, realName});
      first = false;
      row->setText(2, FromAnsi(title));
      row->setData(2, kHoldsTest, true);
      row->setText(3, ResultText(Assignment->GetLastPost()));
      row->setText(4, ResultText(Assignment->GetBestPost()));
      Testing->CloseTest();
    }
  });
  IdList.clear();
  AdminListView->setSortingEnabled(true);
  AdminListView->sortByColumn(0, Qt::AscendingOrder);
}

void TForm1::LeaveAdminList() {
  btnAdminPrint->hide();
  btnAdminDone->hide();
  AdminListView->hide();
}

}  // namespace kestrel::player
