// The users table: everybody who can log into the player, with their
// personal data, status and current session.
//
// Passwords are stored only as salted one-way hashes; no operation hands a
// stored password back. Rows written by older versions may still hold a
// password in the clear: it logs in, and is replaced by its hash at once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Codebase2.h"
#include "ListEvents.h"
#include "UserTable.h"

namespace kestrel::db {

// A user as passed to and from TUser.
struct UserInfoStruct {
  int32_t ID = 0;
  std::string UserName;
  std::string FirstName;
  std::string LastName;
  std::string Password;  // input only, in the clear; GetUser leaves it empty
  std::string SSN;
  std::string Email;
  std::string Phone;
  std::string Fax;
  std::string AdLine1;
  std::string AdLine2;
  std::string City;
  std::string State;
  std::string PostalCd;
  std::string Country;
  std::string Rights;
  int32_t EmpId = 0;
  double Date = 0;  // the day the user was added, in days since 30 Dec 1899; 0 when blank
  std::string Company;
  int32_t Status = 0;
};

// Days since 30 Dec 1899 for a "MM/DD/CCYY" text, read as month, day, year
// whatever the system's date settings; false for any other text.
bool DateFromMDY(const std::string &Text, double &Date);

class TUser : private TableEntries, private SetupEntries {
 public:
  // Opens (or creates) Path + "Users".
  TUser(DllHandle DllHandle, EngineContext Context, const std::string &Path);
  TUser(const TUser &) = delete;
  TUser &operator=(const TUser &) = delete;
  virtual ~TUser();

  bool Empty();
  // The user's id when the name is known and the password matches it
  // exactly; -1 otherwise.
  int32_t Authenticate(const std::string &UserName, const std::string &Password);
  // The longest user name kept: a longer one is stored, looked up and
  // compared as its first UserNameLength characters.
  static constexpr size_t UserNameLength = 20;
  // AddUser's result when the row could not be stored (LastWrite says why).
  static constexpr int32_t NotStored = -2;

  // Adds the user with a new id (also stored in User.ID) and returns it;
  // -1 when the name is taken, NotStored when the row could not be written
  // (nothing is written in either case).
  int32_t AddUser(UserInfoStruct &User);
  // Rewrites the row of User.ID; an empty User.Password keeps the stored one.
  void UpdateUser(const UserInfoStruct &User);
  // Fills User from the row of User.ID; leaves it as it was when there is none.
  void GetUser(UserInfoStruct &User);
  int32_t GetNextId();
  bool UserExists(const std::string &UserName);
  bool UserExistsByID(int32_t Id);
  void SetStatus(int32_t Id, int32_t Status, int32_t SessionId);
  int32_t UserbyName(const std::string &UserName);
  void SetLastIp(int32_t Id, const std::string &Ip);
  // Ip := LASTIP as stored (15 characters); left as it was for an unknown id.
  void GetLastIp(int32_t Id, std::string &Ip);
  // Order 3 lists by id, any other value by user name.
  void ListUsers(uint8_t Order);
  // Marks the user's row deleted; the first user in id order is current after.
  void DeleteUser(int32_t Id);

  TIdListEvent OnUserListItem;
  // The outcome of the last AddUser, UpdateUser or SetStatus.
  WriteResult LastWrite;

 private:
  bool FindName(const std::string &UserName);
  bool FindId(int32_t Id);
  // Writes the stored form of Password into PASSWORD; false (nothing
  // written) when it could not be hashed.
  bool StorePassword(const std::string &Password);
  // Every field of the record but the password, the date and the status.
  void WriteUserFields(const UserInfoStruct &User);

  KESTREL_ENTRY(d4seekDouble);
  KESTREL_ENTRY(d4delete);
  KESTREL_ENTRY(f4assignLong);
  KESTREL_ENTRY(f4memoAssign);
  KESTREL_ENTRY(f4memoAssignN);
  KESTREL_ENTRY(date4today);
  KESTREL_ENTRY(date4format);

  EngineContext Context = nullptr;
  TableHandle Table = nullptr;
  DllHandle Dll = nullptr;

  FieldHandle FId = nullptr, FUserName = nullptr, FFirstName = nullptr, FLastName = nullptr,
              FPassword = nullptr, FSSN = nullptr, FCompany = nullptr, FDate = nullptr, FEmail = nullptr,
              FPhone = nullptr, FFax = nullptr, FAdLine1 = nullptr, FAdLine2 = nullptr, FCity = nullptr,
              FState = nullptr, FPostalCd = nullptr, FCountry = nullptr, FRights = nullptr, FEmpId = nullptr,
              FStatus = nullptr, FCurSesId = nullptr, FLastIp = nullptr;
  TagHandle TId = nullptr, TEmpId = nullptr, TUserName = nullptr, TStatus = nullptr;
};

}  // namespace kestrel::db
