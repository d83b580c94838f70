/*
 * Keeps user accounts in the Users table and checks their passwords. FindName and FindId select a
 * tag and seek, leaving the table on the found row, and every reader and writer works on that row,
 * so a lookup must come first. Passwords are stored as libsodium Argon2id strings; a row still
 * holding a clear password gets its hash on the first successful login. Writes that report an
 * outcome are bracketed by BeginWrite and EndWrite, which is kept in LastWrite.
 */
#include "uTUser.h"

#include <sodium.h>

#include <cstring>

#include "Messages.h"

namespace kestrel::db {

namespace {

// The stored form of a password is libsodium's Argon2id string, which
// carries its own salt and parameters and starts with this marker. Anything
// else in PASSWORD is a password in the clear from an older row.
constexpr const char *HashMarker = crypto_pwhash_argon2id_STRPREFIX;

// rfind from position 0 only tests whether Stored starts with the marker, without searching the
// rest of the string.
bool IsHashed(const std::string &Stored) { return Stored.rfind(HashMarker, 0) == 0; }

// The hashed form with a new salt; empty when hashing failed (out of memory).
std::string HashPassword(const std::string &Password) {
  char out[crypto_pwhash_STRBYTES];
  // Interactive limits keep a login quick. On success the call writes a NUL-terminated string into
  // out.
  if (crypto_pwhash_str_alg(out, Password.data(), Password.size(), crypto_pwhash_argon2id_OPSLIMIT_INTERACTIVE,
                            crypto_pwhash_argon2id_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
    return {};
  // strnlen keeps the copy within the buffer even if no NUL were there.
  return std::string(out, strnlen(out, sizeof out));
}

bool PasswordMatches(const std::string &Stored, const std::string &Given) {
  // Verification takes the salt and parameters from Stored itself, so no other column is needed.
  if (IsHashed(Stored)) return crypto_pwhash_str_verify(Stored.c_str(), Given.data(), Given.size()) == 0;
  return Stored == Given;
}

// Days from 1970-01-01 in the proleptic Gregorian calendar, with years counted from March so a
// leap day falls at the end. Example: 1970-01-01 gives y=1969, era=4, yoe=369, doy=306,
// doe=135080, and 584388+135080-719468=0.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Returns -1 as soon as any character is not a digit. Callers keep at+n inside s, and n is at most
// 4, so v cannot overflow.
int Digits(const std::string &s, size_t at, size_t n) {
  int v = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

}  // namespace

// Accepts only "MM/DD/YYYY", checking the month range and the month's length, including leap
// years. Date counts days from 12/30/1899, so "01/01/1900" gives 2, and "02/29/1900" is refused
// because 1900 is not a leap year.
bool DateFromMDY(const std::string &Text, double &Date) {
  if (Text.size() != 10 || Text[2] != '/' || Text[5] != '/') return false;
  const int m = Digits(Text, 0, 2), d = Digits(Text, 3, 2), y = Digits(Text, 6, 4);
  // Digits' -1 for a non-digit fails these range checks too.
  if (m < 1 || m > 12 || d < 1 || y < 0) return false;
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (d > days[m - 1] + (m == 2 && leap ? 1 : 0)) return false;
  Date = static_cast<double>(DaysFromCivil(y, m, d) - DaysFromCivil(1899, 12, 30));
  return true;
}

TUser::TUser(DllHandle DllHandle, EngineContext Context, const std::string &Path) : Context(Context), Dll(DllHandle) {
  // A failed libsodium start is only shown in a message box, and construction goes on.
  if (sodium_init() < 0) ShowMessage("password hashing unavailable");

  BindTableEntries(Dll, true);
// Binds each entry point and has CheckEntryPoint check it by name.
#define KESTREL_BIND_CHECKED(NAME) \
  KESTREL_BIND(Dll, NAME);         \
  CheckEntryPoint(reinterpret_cast<const void *>(NAME), #NAME)
  KESTREL_BIND_CHECKED(d4seekDouble);
  KESTREL_BIND_CHECKED(d4delete);
  KESTREL_BIND_CHECKED(f4assignLong);
  KESTREL_BIND_CHECKED(f4memoAssign);
  KESTREL_BIND_CHECKED(f4memoAssignN);
  KESTREL_BIND_CHECKED(date4today);
  KESTREL_BIND_CHECKED(date4format);
#undef KESTREL_BIND_CHECKED

  // A bad table is only reported with a message box; the field and tag lookups below still run.
  Table = OpenOrCreate(Context, Path + "Users", UserFields, UserTags);
  if (IsBadTable(Context, Table)) ShowMessage("bad");

  FId = d4field(Table, "ID");
  FUserName = d4field(Table, "USERNAME");
  FFirstName = d4field(Table, "FIRSTNAME");
  FLastName = d4field(Table, "LASTNAME");
  FPassword = d4field(Table, "PASSWORD");
  FSSN = d4field(Table, "SSN");
  FCompany = d4field(Table, "COMPANY");
  FDate = d4field(Table, "DATE");
  FEmail = d4field(Table, "EMAIL");
  FPhone = d4field(Table, "PHONE");
  FFax = d4field(Table, "FAX");
  FAdLine1 = d4field(Table, "ADLINE1");
  FAdLine2 = d4field(Table, "ADLINE2");
  FCity = d4field(Table, "CITY");
  FState = d4field(Table, "STATE");
  FPostalCd = d4field(Table, "POSTALCD");
  FCountry = d4field(Table, "COUNTRY");
  FRights = d4field(Table, "RIGHTS");
  FEmpId = d4field(Table, "EMPID");
  FStatus = d4field(Table, "STATUS");
  FCurSesId = d4field(Table, "CURSESID");
  FLastIp = d4field(Table, "LASTIP");
  TId = d4tag(Table, "ID");
  TEmpId = d4tag(Table, "EMPID");
  TUserName = d4tag(Table, "USERNAME");
  TStatus = d4tag(Table, "STATUS");
}

TUser::~TUser() {
  if (Table) d4close(Table);
  ReleaseOwnEngine(Context, Dll);
}

bool TUser::FindName(const std::string &UserName) {
  d4tagSelect(Table, TUserName);
  // The stored name is the typed one's first characters: looked up so too.
  return d4seek(Table, UserName.substr(0, UserNameLength).c_str()) == 0;
}

bool TUser::FindId(int32_t Id) {
  d4tagSelect(Table, TId);
  return d4seekDouble(Table, Id) == 0;
}

bool TUser::Empty() {
  // In record order a row marked deleted would still count as a user.
  d4tagSelect(Table, TId);
  // The ID tag is selected before moving to the top, so rows that tag leaves out are not counted.
  return d4top(Table) == 3;
}

// Returns -1 for an unknown name, an unreadable memo or a wrong password, and otherwise the user's
// id.
int32_t TUser::Authenticate(const std::string &UserName, const std::string &Password) {
  if (!FindName(UserName)) return -1;
  // This call clears any pending error code, so the check after the read sees only that read's
  // result.
  TakeErrorCode(Context);
  const std::string stored = f4memoStr(FPassword);  // up to the first NUL
  // A memo the engine could not read comes back empty; it must not pass for
  // an empty password in the clear (and then be replaced by its hash).
  if (TakeErrorCode(Context) != 0) return -1;
  if (!PasswordMatches(stored, Password)) return -1;
  const int32_t id = f4long(FId);
  // A match against a clear password rewrites it in place as a hash. The id has already been read,
  // and the unlock runs only when something was stored.
  if (!IsHashed(stored) && StorePassword(Password)) d4unlock(Table);
  return id;
}

// Writes to the current row with no BeginWrite of its own, so the caller must have positioned the
// table and bracket the write.
bool TUser::StorePassword(const std::string &Password) {
  const std::string hashed = HashPassword(Password);
  if (hashed.empty()) return false;
  f4memoAssign(FPassword, hashed.c_str());
  return true;
}

// Fills the current row's columns from User. PASSWORD, DATE, STATUS, CURSESID and LASTIP are left
// alone.
void TUser::WriteUserFields(const UserInfoStruct &User) {
  f4assignLong(FId, User.ID);
  f4assign(FUserName, User.UserName.c_str());
  f4memoAssign(FFirstName, User.FirstName.c_str());
  f4memoAssign(FLastName, User.LastName.c_str());
  f4assign(FSSN, User.SSN.c_str());
  f4memoAssign(FEmail, User.Email.c_str());
  f4memoAssign(FPhone, User.Phone.c_str());
  f4memoAssign(FFax, User.Fax.c_str());
  f4memoAssign(FAdLine1, User.AdLine1.c_str());
  f4memoAssign(FAdLine2, User.AdLine2.c_str());
  f4memoAssign(FCity, User.City.c_str());
  f4memoAssign(FState, User.State.c_str());
  f4memoAssign(FPostalCd, User.PostalCd.c_str());
  f4memoAssign(FCountry, User.Country.c_str());
  f4memoAssign(FRights, User.Rights.c_str());
  f4assignLong(FEmpId, User.EmpId);
  f4assign(FCompany, User.Company.c_str());
}

// Returns -1 for a name already taken, with LastWrite left cleared. It returns NotStored when
// there is no table, the hash fails, the next id does not fit ID, or EndWrite reports a failure.
// Otherwise it returns the new id.
int32_t TUser::AddUser(UserInfoStruct &User) {
  LastWrite = {};
  if (!Table) {
    LastWrite = EndWrite(Context, Table);  // nothing can be stored
    return NotStored;
  }
  if (FindName(User.UserName)) return -1;
  // Hash before anything is written, so that a failure leaves no row behind
  // and a password never reaches the file in the clear.
  const std::string hashed = HashPassword(User.Password);
  if (hashed.empty()) {
    LastWrite = {r4memory, "the password could not be hashed"};
    return NotStored;
  }
  const int32_t id = GetNextId();
  if (!FitsNumber(FId, id)) {
    LastWrite = NoIdLeft(FId, id);
    return NotStored;
  }
  BeginWrite(Context);
  d4appendBlank(Table);
  // A copy is written so that the caller's User.ID changes only once the row is stored.
  UserInfoStruct stored = User;
  stored.ID = id;
  WriteUserFields(stored);
  f4memoAssign(FPassword, hashed.c_str());
  AssignToday(date4today, FDate);
  f4assignLong(FStatus, 0);
  LastWrite = EndWrite(Context, Table);
  if (!LastWrite.Stored()) return NotStored;
  User.ID = id;
  return id;
}

// An unknown ID writes nothing and leaves LastWrite cleared. If hashing fails, the old password
// stays while the other fields are still written.
void TUser::UpdateUser(const UserInfoStruct &User) {
  LastWrite = {};
  if (!FindId(User.ID)) return;
  BeginWrite(Context);
  WriteUserFields(User);
  // An empty password means "unchanged": GetUser never fills it in.
  if (!User.Password.empty()) StorePassword(User.Password);
  LastWrite = EndWrite(Context, Table);
}

// An unknown ID leaves User untouched. Password is always cleared, and Date is 0 when the stored
// date text does not parse.
void TUser::GetUser(UserInfoStruct &User) {
  if (!FindId(User.ID)) return;
  User.ID = f4long(FId);
  User.EmpId = f4long(FEmpId);
  User.Status = f4long(FStatus);
  User.UserName = TrimStored(f4str(FUserName));
  User.FirstName = TrimStored(f4memoStr(FFirstName));
  User.LastName = TrimStored(f4memoStr(FLastName));
  User.SSN = TrimStored(f4str(FSSN));
  User.Company = TrimStored(f4str(FCompany));
  User.Email = f4memoStr(FEmail);
  User.Phone = f4memoStr(FPhone);
  User.Fax = f4memoStr(FFax);
  User.AdLine1 = f4memoStr(FAdLine1);
  User.AdLine2 = f4memoStr(FAdLine2);
  User.City = f4memoStr(FCity);
  User.State = f4memoStr(FState);
  User.PostalCd = f4memoStr(FPostalCd);
  User.Country = f4memoStr(FCountry);
  User.Rights = f4memoStr(FRights);
  User.Password.clear();

  double date = 0;
  User.Date = DateFromMDY(DateText(date4format, FDate), date) ? date : 0;
}

int32_t TUser::GetNextId() { return NextId(Table, TId, FId); }

bool TUser::UserExists(const std::string &UserName) { return FindName(UserName); }

bool TUser::UserExistsByID(int32_t Id) { return FindId(Id); }

void TUser::SetStatus(int32_t Id, int32_t Status, int32_t SessionId) {
  LastWrite = {};
  if (!FindId(Id)) return;
  BeginWrite(Context);
  f4assignLong(FStatus, Status);
  f4assignLong(FCurSesId, SessionId);
  LastWrite = EndWrite(Context, Table);
}

int32_t TUser::UserbyName(const std::string &UserName) { return FindName(UserName) ? f4long(FId) : -1; }

// Writes outside BeginWrite and EndWrite, so LastWrite is not changed. An unknown ID writes
// nothing.
void TUser::SetLastIp(int32_t Id, const std::string &Ip) {
  if (!FindId(Id)) return;
  f4assign(FLastIp, Ip.c_str());
  d4unlock(Table);
}

void TUser::GetLastIp(int32_t Id, std::string &Ip) {
  // Ip keeps its old value for an unknown ID, and the stored text is not trimmed.
  if (FindId(Id)) Ip = f4str(FLastIp);
}

void TUser::ListUsers(uint8_t Order) {
  // Order 3 lists users in ID order; any other value lists them in name order.
  d4tagSelect(Table, Order == 3 ? TId : TUserName);
  PassAll(Table, [this] {
    if (OnUserListItem) OnUserListItem(f4long(FId));
  });
}

void TUser::DeleteUser(int32_t Id) {
  // Whether or not the ID was found, the table ends up at its top row.
  if (FindId(Id)) d4delete(Table);
  d4top(Table);
}

}  // namespace kestrel::db
