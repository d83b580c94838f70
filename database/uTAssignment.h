// The assignments table: which course and which course test each user may
// take, the user's latest session of each, the last and best closed-book
// results, and a course's viewed-marks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Codebase2.h"
#include "ListEvents.h"
#include "TAssignmentTable.h"

namespace kestrel::db {

// Viewed-marks are framed behind one length byte: the count of the marks
// that follow, or this value when the rest of the memo holds them all (255
// marks or more).
inline constexpr size_t MaxBookmarks = 255;

class TAssignment : private TableEntries, private SetupEntries {
 public:
  // Opens (or creates) Path + "Assign".
  TAssignment(DllHandle DllHandle, EngineContext Context, const std::string &Path);
  TAssignment(const TAssignment &) = delete;
  TAssignment &operator=(const TAssignment &) = delete;
  virtual ~TAssignment();

  // Appends a row (no check for an existing one) and makes it current. A
  // LastActive the row cannot hold (see SetLastActive) is left out: the row
  // is added with none, and LastWrite tells the write as refused.
  void AddAssignment(int32_t UserId, int32_t ProdType, int32_t LastActive, const std::string &ProdId);
  // Rows added from BeginAdding to EndAdding are committed one by one as
  // usual, but made durable (flushed to disk) once for all, by EndAdding,
  // which gives the engine's result of that.
  void BeginAdding();
  int32_t EndAdding();
  // Makes the user's row for ProdId current. Trailing blanks do not count on
  // either side; case and leading blanks do. When there is none, no row is
  // current.
  bool GoToAssignment(int32_t UserId, const std::string &ProdId);
  // The products of all the user's rows (PRODID without its trailing
  // blanks), in one pass: the ProdIds GoToAssignment finds for the user.
  std::vector<std::string> GetUserProducts(int32_t UserId);
  int32_t GetNextId();
  bool Exists(int32_t UserId);
  bool GoToRecord(int32_t Id);

  // Values of the current row.
  int32_t GetAssignmentId();
  int32_t GetUserId();
  std::string GetProdId();  // as stored, 10 characters
  int32_t GetProdType();
  std::string GetDate();  // "MM/DD/CCYY"
  int32_t GetLastActive();
  // A session id that the row cannot hold (a table from before LASTACTIVE
  // was widened) is refused: the row keeps the session it had, and
  // LastWrite says why it was not stored.
  void SetLastActive(int32_t SessionId);
  int32_t GetLastPost();
  void SetLastPost(int32_t Percent);
  int32_t GetBestPost();
  void SetBestPost(int32_t Percent);
  std::string GetBookmarks();
  // Stores the marks byte for byte, every one of them (see MaxBookmarks).
  void SetBookmarks(const std::string &Bookmarks);

  // The user's rows of one product type: OnTypeListItem(Id, ProdId) with the
  // id as its nine-character text, leading blanks kept.
  void ListAssignmentsByTypes(int32_t UserId, int32_t ProdType);
  // Every row whose stored PRODID (10 characters, blank-padded) is ProdId.
  void ListAssignmentsByProduct(const std::string &ProdId);
  // Marks the user's first row for ProdId deleted.
  void DeleteAssignment(int32_t UserId, const std::string &ProdId);

  TAssignmentListEvent OnTypeListItem;
  TIdListEvent OnProductListItem;
  TListEvent OnProductListStart;
  TListEvent OnProductListEnd;
  TListEvent OnTypeListStart;
  TListEvent OnTypeListEnd;

  // The outcome of the last write: an added row (or a run of them, at
  // EndAdding) or a setter.
  WriteResult LastWrite;

 private:
  // Writes SessionId into LASTACTIVE, unless the field cannot hold it: it
  // is then left as it was and refused_ says why.
  void AssignLastActive(int32_t SessionId);
  // EndWrite of a write that went through AssignLastActive: a refused
  // session id makes it fail when the engine's commit did not.
  WriteResult EndSessionLinkWrite();
  bool adding_ = false;
  WriteResult refused_;

  KESTREL_ENTRY(d4seekDouble);
  KESTREL_ENTRY(d4delete);
  KESTREL_ENTRY(f4assignLong);
  KESTREL_ENTRY(f4memoAssignN);
  KESTREL_ENTRY(f4memoLen);
  KESTREL_ENTRY(date4today);
  KESTREL_ENTRY(date4format);

  EngineContext Context = nullptr;
  TableHandle Table = nullptr;
  DllHandle Dll = nullptr;

  FieldHandle FId = nullptr, FUserId = nullptr, FProdId = nullptr, FProdType = nullptr, FLastActive = nullptr,
              FLastPost = nullptr, FBestPost = nullptr, FRights = nullptr, FExceptions = nullptr, FDate = nullptr;
  TagHandle TId = nullptr, TUserId = nullptr, TProdId = nullptr;
};

}  // namespace kestrel::db
