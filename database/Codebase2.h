// Binding of the xBase engine's entry points, shared by every table class.
//
// A table class holds one pointer per entry point it calls, named exactly as
// the entry point, so that its code reads as calls into the engine:
//
//   class TUser : private kestrel::db::TableEntries {
//     KESTREL_ENTRY(d4seekDouble);
//     ...
//   };
//
// TableEntries holds the entry points every table class resolves, with the
// steps every class takes through them: opening or creating a table, reading
// the engine's error after it, and passing over rows. SetupEntries holds the
// six that only an object loading the engine itself fills.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>

#include "DynLib.h"
#include "c4dstand.h"
#include "c4extra.h"

// Declares a member pointer for the engine entry point NAME, initially nil.
#define KESTREL_ENTRY(NAME) decltype(&::NAME) NAME = nullptr

namespace kestrel::db {

using DllHandle = ModuleHandle;

// Shows `name + " failed to receive"` as a plain message when the entry point
// is nil; nothing else.
void CheckEntryPoint(const void *entryPoint, const std::string &name);

// Resolves the entry point `name` from the library into `field`; nil when the
// library lacks it (or the handle is nil).
template <class F>
void BindEntry(DllHandle dll, const char *name, F &field) {
  field = reinterpret_cast<F>(GetProcAddress(dll, name));
}

// Resolves a KESTREL_ENTRY member by its own name.
#define KESTREL_BIND(DLL, NAME) ::kestrel::db::BindEntry((DLL), #NAME, NAME)

// What became of a table object's last write (an added row, a setter, an
// update), for the caller to tell the user: Code 0 when it was stored, else
// the engine's error code (r4write: the files could not take it, as in a
// read-only folder or on a full disk) and Reason, the engine's words for
// why. A write that failed leaves nothing of itself in the table.
struct WriteResult {
  int32_t Code = 0;
  std::string Reason;
  bool Stored() const { return Code == 0; }
};

// The entry points that all seven table classes resolve.
struct TableEntries {
  KESTREL_ENTRY(d4create);
  KESTREL_ENTRY(d4open);
  KESTREL_ENTRY(code4errorCode);
  KESTREL_ENTRY(d4field);
  KESTREL_ENTRY(d4tag);
  KESTREL_ENTRY(d4tagSelect);
  KESTREL_ENTRY(d4bottom);
  KESTREL_ENTRY(d4close);
  KESTREL_ENTRY(d4seek);
  KESTREL_ENTRY(d4appendBlank);
  KESTREL_ENTRY(d4unlock);
  KESTREL_ENTRY(d4top);
  KESTREL_ENTRY(d4skip);
  KESTREL_ENTRY(f4assign);
  KESTREL_ENTRY(f4long);
  KESTREL_ENTRY(f4str);
  KESTREL_ENTRY(f4memoStr);
  // Not required: without it a failed write is told by its code alone.
  KESTREL_ENTRY(code4errorText);

  // Resolves all of the above. With `check`, each one missing but the last
  // is reported through CheckEntryPoint, in the order above.
  void BindTableEntries(DllHandle dll, bool check);

  // Opens Name, or creates it from the layout when the engine gives no
  // table. *Created, when asked for, tells whether the create made it.
  // BeforeCreate runs between a failed open and the create, while the
  // open's error can still be read (the create replaces it). Nil when the
  // table can be neither opened nor created: a damaged file is kept as it is.
  TableHandle OpenOrCreate(EngineContext Context, const std::string &Name, const FieldInfo *Fields, const TagInfo *Tags,
                           bool *Created = nullptr, const std::function<void()> &BeforeCreate = {});

  // The engine's last error code, which is cleared so that it is not left
  // behind for the next table or read; 0 when there was none.
  int32_t TakeErrorCode(EngineContext Context);

  // A write's bracket: BeginWrite forgets any earlier error, EndWrite
  // commits the row (d4unlock) and gives the first failure met since, with
  // its reason. Without a table nothing can be stored.
  void BeginWrite(EngineContext Context);
  WriteResult EndWrite(EngineContext Context, TableHandle Table);

  // After OpenOrCreate: whether the table is bad, that is missing or
  // reported by the engine. The error is taken in either case.
  bool IsBadTable(EngineContext Context, TableHandle Table);

  // The next numeric id: the last ID in the tag's order plus 1, so 1 for an
  // empty table (the field reads 0 when there is no row). Rows marked
  // deleted are not seen.
  int32_t NextId(TableHandle Table, TagHandle IdTag, FieldHandle IdField);

  // Whether N can be stored in the numeric Field: its decimal text fits the
  // field's width. One that does not is stored as asterisks and reads back
  // as 0, so an id or a count is checked before anything is written.
  bool FitsNumber(FieldHandle Field, int64_t N);
  // The refusal of a new row whose id the ID field cannot hold.
  WriteResult NoIdLeft(FieldHandle IdField, int64_t Id);

  // Moves past the last row, so that no row is current: reads give blanks
  // and writes change nothing.
  void LeaveNoRow(TableHandle Table);

  // Row values through entry points only some classes resolve, which the
  // class hands in: a date field's text as "MM/DD/CCYY" (date4format of its
  // trimmed stored text), a date field set to today (date4today), and a
  // memo's bytes with their stored length (f4memoLen; empty when the memo
  // cannot be read).
  std::string DateText(decltype(&::date4format) Format, FieldHandle Field);
  void AssignToday(decltype(&::date4today) Today, FieldHandle Field);
  std::string MemoBytes(decltype(&::f4memoLen) Length, FieldHandle Field);

  // A pass over rows from the result of the move that starts it (a top or a
  // seek): while that result is 0, Row handles the current row and the table
  // skips one row on. Row returns nothing, or false to stop on its row. The
  // result is what ended the pass: r4eof at the end of the rows, 0 when Row
  // stopped it, an error code when the engine could not go on. Row may read
  // the current row through other accessors; the pass goes on from the row
  // that is current when Row returns.
  template <class RowFn>
  int32_t PassFrom(TableHandle Table, int32_t Result, RowFn &&Row) {
    for (; Result == 0; Result = d4skip(Table, 1)) {
      if constexpr (std::is_void_v<std::invoke_result_t<RowFn &>>) {
        Row();
      } else if (!Row()) {
        break;
      }
    }
    return Result;
  }

  // The pass over every row of the selected order, from its first row.
  template <class RowFn>
  int32_t PassAll(TableHandle Table, RowFn &&Row) {
    return PassFrom(Table, d4top(Table), Row);
  }

  // The pass over one key: from the result of the seek for it, for as long
  // as SameKey holds on the current row.
  template <class KeyFn, class RowFn>
  int32_t PassKey(TableHandle Table, int32_t SeekResult, KeyFn &&SameKey, RowFn &&Row) {
    return PassFrom(Table, SeekResult, [&] {
      if (!SameKey()) return false;
      if constexpr (std::is_void_v<std::invoke_result_t<RowFn &>>) {
        Row();
        return true;
      } else {
        return static_cast<bool>(Row());
      }
    });
  }
};

// The six set-up entry points of an object that loads the engine itself.
struct SetupEntries {
  KESTREL_ENTRY(code4initP);
  KESTREL_ENTRY(code4connect);
  KESTREL_ENTRY(code4errOpen);
  KESTREL_ENTRY(code4safety);
  KESTREL_ENTRY(code4initUndoP);
  KESTREL_ENTRY(code4errOff);

  // True only in an object that loaded the engine itself.
  bool OwnsEngine = false;

  void BindSetupEntries(DllHandle dll);
  // When OwnsEngine: releases the context and unloads the library, the last
  // engine call of the object.
  void ReleaseOwnEngine(EngineContext Context, DllHandle Dll);
};

// What a table object that loads the engine itself has once the set-up
// ran: the library, its context and the folder its tables are named in.
struct OwnEngine {
  DllHandle Dll = nullptr;
  EngineContext Context = nullptr;
  std::string Folder;
  std::string ErrorText;  // empty when the engine is ready
};

// The set-up steps of the installer's constructors: load C4DNT.DLL (Remote)
// or C4DSTAND.DLL from the program's folder, resolve the six set-up entry
// points into `entries`, make a context, connect in remote mode (the folder
// then becomes empty) and switch off the open error and safety checks.
// `loadText` is the text reported when the local library does not load,
// `connectPrefix` what stands before the server's name when the connection
// fails. With `readOnly` the context opens its tables for reading only
// (no file of theirs is written, and none is made). On failure ErrorText is
// set and whatever was made is kept in the result, for the object's
// destructor to release.
OwnEngine LoadOwnEngine(SetupEntries &entries, bool Remote, const std::string &Server, const std::string &Port,
                        const std::string &Path, const char *loadText, const char *connectPrefix,
                        bool readOnly = false);

// Text as handed to callers: the stored text without its trailing
// characters whose code is below 33 (blanks, NUL, control characters).
std::string TrimStored(const char *text);
std::string TrimStored(const std::string &text);

// The engine library's name as the programs ask for it.
inline constexpr const char *EngineLibraryName = "C4DSTAND.DLL";

}  // namespace kestrel::db
