#include "uTAssignment.h"

#include <algorithm>

#include "MemoryFunctions.h"
#include "Messages.h"

namespace kestrel::db {

TAssignment::TAssignment(DllHandle DllHandle, EngineContext Context, const std::string &Path)
    : Context(Context), Dll(DllHandle) {
  BindTableEntries(Dll, false);
  KESTREL_BIND(Dll, d4seekDouble);
  KESTREL_BIND(Dll, d4delete);
  KESTREL_BIND(Dll, f4assignLong);
  KESTREL_BIND(Dll, f4memoAssignN);
  KESTREL_BIND(Dll, f4memoLen);
  KESTREL_BIND(Dll, date4today);
  KESTREL_BIND(Dll, date4format);

  Table = OpenOrCreate(Context, Path + "Assign", AssignmentFields, AssignmentTags);
  if (IsBadTable(Context, Table)) ShowMessage("bad");

  FId = d4field(Table, "ID");
  FUserId = d4field(Table, "USERID");
  FProdId = d4field(Table, "PRODID");
  FProdType = d4field(Table, "PRODTYPE");
  FLastActive = d4field(Table, "LastActive");
  FLastPost = d4field(Table, "LASTPOST");
  FBestPost = d4field(Table, "BESTPOST");
  FRights = d4field(Table, "RIGHTS");
  FExceptions = d4field(Table, "EXCEPTIONS");
  FDate = d4field(Table, "DATE");
  TId = d4tag(Table, "ID");
  TUserId = d4tag(Table, "USERID");
  TProdId = d4tag(Table, "PRODID");
}

TAssignment::~TAssignment() {
  if (Table) d4close(Table);
  ReleaseOwnEngine(Context, Dll);
}

int32_t TAssignment::GetNextId() { return NextId(Table, TId, FId); }

void TAssignment::AssignLastActive(int32_t SessionId) {
  // An older table keeps LASTACTIVE four digits wide. An id it cannot hold
  // would come back as something else, perhaps another session's id, and
  // resume the wrong test: the field keeps what it held, and the write says
  // why it was refused.
  const std::string before = f4str(FLastActive);
  if (f4assignLong(FLastActive, SessionId) != 0 || f4long(FLastActive) == SessionId) return;
  f4assign(FLastActive, before.c_str());
  refused_ = {r4field, "the session id " + std::to_string(SessionId) + " does not fit the " +
                           std::to_string(before.size()) + "-digit LASTACTIVE field of an older assignments table"};
}

WriteResult TAssignment::EndSessionLinkWrite() {
  WriteResult result = EndWrite(Context, Table);
  if (result.Stored() && !refused_.Stored()) result = refused_;
  refused_ = {};
  return result;
}

void TAssignment::AddAssignment(int32_t UserId, int32_t ProdType, int32_t LastActive, const std::string &ProdId) {
  if (!adding_) BeginWrite(Context);
  const int32_t id = GetNextId();
  if (!FitsNumber(FId, id)) {
    // In a run of adds the refusal is told once the run ends.
    refused_ = NoIdLeft(FId, id);
    if (!adding_) LastWrite = EndSessionLinkWrite();
    return;
  }
  d4appendBlank(Table);
  f4assignLong(FId, id);
  f4assignLong(FUserId, UserId);
  f4assign(FProdId, ProdId.c_str());
  f4assignLong(FProdType, ProdType);
  AssignLastActive(LastActive);
  f4assignLong(FLastPost, -1);
  f4assignLong(FBestPost, -1);
  AssignToday(date4today, FDate);
  if (!adding_) LastWrite = EndSessionLinkWrite();
}

void TAssignment::BeginAdding() {
  if (!adding_) BeginWrite(Context);
  adding_ = true;
}

int32_t TAssignment::EndAdding() {
  if (!adding_) return 0;
  adding_ = false;
  LastWrite = EndSessionLinkWrite();
  return LastWrite.Code;
}

bool TAssignment::GoToAssignment(int32_t UserId, const std::string &ProdId) {
  d4tagSelect(Table, TUserId);
  const std::string wanted = TrimStored(ProdId);
  bool found = false;
  PassKey(
      Table, d4seekDouble(Table, UserId), [&] { return f4long(FUserId) == UserId; },
      [&] {
        found = TrimStored(f4str(FProdId)) == wanted;
        return !found;  // the pass stops on the row found
      });
  if (found) return true;
  // The search may have stopped on another user's row; callers that go on
  // regardless must not write into it.
  LeaveNoRow(Table);
  return false;
}

std::vector<std::string> TAssignment::GetUserProducts(int32_t UserId) {
  std::vector<std::string> products;
  d4tagSelect(Table, TUserId);
  PassKey(
      Table, d4seekDouble(Table, UserId), [&] { return f4long(FUserId) == UserId; },
      [&] { products.push_back(TrimStored(f4str(FProdId))); });
  LeaveNoRow(Table);
  return products;
}

bool TAssignment::Exists(int32_t UserId) {
  d4tagSelect(Table, TUserId);
  return d4seekDouble(Table, UserId) == 0;
}

bool TAssignment::GoToRecord(int32_t Id) {
  d4tagSelect(Table, TId);
  return d4seekDouble(Table, Id) == 0;
}

int32_t TAssignment::GetAssignmentId() { return f4long(FId); }
int32_t TAssignment::GetUserId() { return f4long(FUserId); }
std::string TAssignment::GetProdId() { return f4str(FProdId); }
int32_t TAssignment::GetProdType() { return f4long(FProdType); }

std::string TAssignment::GetDate() { return DateText(date4format, FDate); }

int32_t TAssignment::GetLastActive() { return f4long(FLastActive); }

void TAssignment::SetLastActive(int32_t SessionId) {
  BeginWrite(Context);
  AssignLastActive(SessionId);
  LastWrite = EndSessionLinkWrite();
}

int32_t TAssignment::GetLastPost() { return f4long(FLastPost); }

void TAssignment::SetLastPost(int32_t Percent) {
  BeginWrite(Context);
  f4assignLong(FLastPost, Percent);
  LastWrite = EndWrite(Context, Table);
}

int32_t TAssignment::GetBestPost() { return f4long(FBestPost); }

void TAssignment::SetBestPost(int32_t Percent) {
  BeginWrite(Context);
  f4assignLong(FBestPost, Percent);
  LastWrite = EndWrite(Context, Table);
}

std::string TAssignment::GetBookmarks() {
  const char *memo = f4memoStr(FExceptions);
  const size_t length = memo ? f4memoLen(FExceptions) : 0;
  if (length == 0) return {};
  // A length byte of 255 stands for "the rest of the memo": a string of 255
  // or more marks. Otherwise the byte counts the marks, and never lets the
  // copy run past the memo, even when the memo was cut short.
  const size_t stored = static_cast<unsigned char>(memo[0]);
  const size_t n = stored == MaxBookmarks ? length - 1 : std::min(stored, length - 1);
  std::string marks(n, '\0');
  MoveBytes(reinterpret_cast<uint8_t *>(marks.data()), reinterpret_cast<const uint8_t *>(memo + 1),
            static_cast<int32_t>(n));
  return marks;
}

void TAssignment::SetBookmarks(const std::string &Bookmarks) {
  // Up to 254 marks behind their count, as every reader of the one-byte
  // frame expects; 255 or more behind the byte 255, so a reader that takes
  // the byte as a count gets the first 255 and this one gets them all.
  std::string block(1, static_cast<char>(std::min(Bookmarks.size(), MaxBookmarks)));
  block += Bookmarks;
  BeginWrite(Context);
  f4memoAssignN(FExceptions, block.data(), static_cast<uint32_t>(block.size()));
  LastWrite = EndWrite(Context, Table);
}

void TAssignment::ListAssignmentsByTypes(int32_t UserId, int32_t ProdType) {
  if (OnTypeListStart) OnTypeListStart();
  d4tagSelect(Table, TUserId);
  PassKey(
      Table, d4seekDouble(Table, UserId), [&] { return f4long(FUserId) == UserId; },
      [&] {
        if (f4long(FProdType) != ProdType || !OnTypeListItem) return;
        const std::string id = TrimStored(f4str(FId));
        const std::string prodId = TrimStored(f4str(FProdId));
        OnTypeListItem(id, prodId);
      });
  if (OnTypeListEnd) OnTypeListEnd();
}

void TAssignment::ListAssignmentsByProduct(const std::string &ProdId) {
  if (OnProductListStart) OnProductListStart();
  d4tagSelect(Table, TProdId);
  PassKey(
      Table, d4seek(Table, ProdId.c_str()), [&] { return std::string(f4str(FProdId)) == ProdId; },
      [&] {
        if (OnProductListItem) OnProductListItem(f4long(FId));
      });
  if (OnProductListEnd) OnProductListEnd();
  d4tagSelect(Table, nullptr);
}

void TAssignment::DeleteAssignment(int32_t UserId, const std::string &ProdId) {
  if (GoToAssignment(UserId, ProdId)) d4delete(Table);
}

}  // namespace kestrel::db
