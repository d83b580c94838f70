/*
 * Binds the engine's entry points from a loaded library into function-pointer members, and wraps
 * the steps that table classes repeat through them. TableEntries covers opening or creating a
 * table, next ids, field-width checks, date and memo values, and a write bracket. In that bracket
 * BeginWrite clears the engine's error code, and EndWrite unlocks the table and reports the first
 * failure since. LoadOwnEngine loads a library, binds SetupEntries, makes a context and sets it
 * up. ReleaseOwnEngine undoes that for an owning object. Each method calls through the bound
 * pointers, so the matching Bind call has to run first.
 */
#include "Codebase2.h"

#include <cstring>

#include "Messages.h"
#include "c4extra.h"

namespace kestrel::db {

void CheckEntryPoint(const void *entryPoint, const std::string &name) {
  // Only reports the gap; binding goes on with the remaining entry points.
  if (!entryPoint) ShowMessage(name + " failed to receive");
}

// Binds NAME, then reports it when check is set and it came back nil. The do-while(0) lets the
// macro stand as one statement inside an if/else.
#define KESTREL_BIND_CHECKED(NAME)                                  \
  do {                                                              \
    KESTREL_BIND(dll, NAME);                                        \
    if (check) CheckEntryPoint(reinterpret_cast<const void *>(NAME), #NAME); \
  } while (0)

void TableEntries::BindTableEntries(DllHandle dll, bool check) {
  KESTREL_BIND_CHECKED(d4create);
  KESTREL_BIND_CHECKED(d4open);
  KESTREL_BIND_CHECKED(code4errorCode);
  KESTREL_BIND_CHECKED(d4field);
  KESTREL_BIND_CHECKED(d4tag);
  KESTREL_BIND_CHECKED(d4tagSelect);
  KESTREL_BIND_CHECKED(d4bottom);
  KESTREL_BIND_CHECKED(d4close);
  KESTREL_BIND_CHECKED(d4seek);
  KESTREL_BIND_CHECKED(d4appendBlank);
  KESTREL_BIND_CHECKED(d4unlock);
  KESTREL_BIND_CHECKED(d4top);
  KESTREL_BIND_CHECKED(d4skip);
  KESTREL_BIND_CHECKED(f4assign);
  KESTREL_BIND_CHECKED(f4long);
  KESTREL_BIND_CHECKED(f4str);
  KESTREL_BIND_CHECKED(f4memoStr);
  // Bound without a check because it is optional; EndWrite tests it for nil before calling it.
  KESTREL_BIND(dll, code4errorText);
}

#undef KESTREL_BIND_CHECKED

TableHandle TableEntries::OpenOrCreate(EngineContext Context, const std::string &Name, const FieldInfo *Fields,
                                       const TagInfo *Tags, bool *Created, const std::function<void()> &BeforeCreate) {
  // Set to false first, so that every return path leaves it defined; only a create that yields a
  // table sets it true.
  if (Created) *Created = false;
  TableHandle table = d4open(Context, Name.c_str());
  if (table) return table;
  if (BeforeCreate) BeforeCreate();
  table = d4create(Context, Name.c_str(), Fields, Tags);
  if (Created) *Created = table != nullptr;
  return table;
}

// Selecting IdTag and going to its bottom makes the highest key current. For example, a last ID of
// 41 gives 42.
int32_t TableEntries::NextId(TableHandle Table, TagHandle IdTag, FieldHandle IdField) {
  d4tagSelect(Table, IdTag);
  d4bottom(Table);
  return f4long(IdField) + 1;
}

bool TableEntries::FitsNumber(FieldHandle Field, int64_t N) {
  const char *stored = f4str(Field);
  // The stored text's length is the field's width. For example, a 5-wide field takes 99999 but not
  // 100000, whose text has 6 characters; a negative N counts its minus sign.
  return stored && std::to_string(N).size() <= std::strlen(stored);
}

WriteResult TableEntries::NoIdLeft(FieldHandle IdField, int64_t Id) {
  return {r4field, "the id " + std::to_string(Id) + " does not fit the " + std::to_string(std::strlen(f4str(IdField))) +
                       "-digit ID field, so no new row can be added"};
}

void TableEntries::LeaveNoRow(TableHandle Table) {
  // The extra skip runs only when d4bottom reports that it reached a row.
  if (d4bottom(Table) == 0) d4skip(Table, 1);
}

std::string TableEntries::DateText(decltype(&::date4format) Format, FieldHandle Field) {
  std::string stored = TrimStored(f4str(Field));
  // Padding with blanks means date4format always sees eight characters, even for a nil field,
  // which TrimStored turns into an empty string. The zeroed 16-byte buffer lets strnlen stop at
  // 10, the length of "MM/DD/CCYY".
  stored.resize(8, ' ');
  char text[16] = {};
  Format(stored.c_str(), text, "MM/DD/CCYY");
  return std::string(text, strnlen(text, 10));
}

void TableEntries::AssignToday(decltype(&::date4today) Today, FieldHandle Field) {
  // Eight date characters plus a terminator, zero-filled.
  char today[9] = {};
  Today(today);
  f4assign(Field, today);
}

std::string TableEntries::MemoBytes(decltype(&::f4memoLen) Length, FieldHandle Field) {
  const char *bytes = f4memoStr(Field);
  // The length comes from Length, not from a terminator, so zero bytes inside the memo (as in an
  // answers block) are kept.
  return bytes ? std::string(bytes, Length(Field)) : std::string();
}

// Passing 0 as the new code is what clears it, which BeginWrite and IsBadTable rely on.
int32_t TableEntries::TakeErrorCode(EngineContext Context) { return code4errorCode(Context, 0); }

void TableEntries::BeginWrite(EngineContext Context) { TakeErrorCode(Context); }

WriteResult TableEntries::EndWrite(EngineContext Context, TableHandle Table) {
  WriteResult result;
  if (!Table) {
    result.Code = r4noOpen;
    result.Reason = "the table could not be opened";
    return result;
  }
  // The engine keeps the code of the last step that failed; a step after a
  // failed one finds no row and records nothing, so that is the first.
  const int32_t unlocked = d4unlock(Table);
  // The text is read before the code is taken, while the failure it describes is still recorded.
  if (code4errorText) result.Reason = code4errorText(Context);
  result.Code = TakeErrorCode(Context);
  // When the engine recorded nothing but d4unlock returned a negative value, that value becomes
  // the code. On success any leftover text is dropped.
  if (result.Code == 0) result.Code = unlocked < 0 ? unlocked : 0;
  if (result.Code == 0) result.Reason.clear();
  else if (result.Reason.empty())
    result.Reason = result.Code == r4write ? "the data folder cannot be written" : "error " + std::to_string(result.Code);
  return result;
}

bool TableEntries::IsBadTable(EngineContext Context, TableHandle Table) {
  // The code is taken before Table is tested, so it is cleared even when Table is nil.
  const bool engineError = TakeErrorCode(Context) != 0;
  return !Table || engineError;
}

void SetupEntries::ReleaseOwnEngine(EngineContext Context, DllHandle Dll) {
  if (!OwnsEngine) return;
  // After a failed set-up the context may be nil: the undo is then skipped, but the library is
  // still freed.
  if (code4initUndoP && Context) code4initUndoP(Context);
  FreeLibrary(Dll);
}

void SetupEntries::BindSetupEntries(DllHandle dll) {
  KESTREL_BIND(dll, code4initP);
  KESTREL_BIND(dll, code4connect);
  KESTREL_BIND(dll, code4errOpen);
  KESTREL_BIND(dll, code4safety);
  KESTREL_BIND(dll, code4initUndoP);
  KESTREL_BIND(dll, code4errOff);
}

OwnEngine LoadOwnEngine(SetupEntries &entries, bool Remote, const std::string &Server, const std::string &Port,
                        const std::string &Path, const char *loadText, const char *connectPrefix, bool readOnly) {
  OwnEngine engine;
  engine.Folder = Path;
  engine.Dll = LoadLibrary(Remote ? "C4DNT.DLL" : EngineLibraryName);
  if (!engine.Dll) {
    engine.ErrorText = Remote ? "Unable to load C4DNT.DLL" : loadText;
    return engine;
  }
  entries.BindSetupEntries(engine.Dll);
  const struct {
    const void *entry;
    const char *name;
  } needed[] = {{reinterpret_cast<const void *>(entries.code4initP), "code4initP"},
                {reinterpret_cast<const void *>(entries.code4connect), "code4connect"},
                {reinterpret_cast<const void *>(entries.code4errOpen), "code4errOpen"},
                {reinterpret_cast<const void *>(entries.code4safety), "code4safety"},
                {reinterpret_cast<const void *>(entries.code4initUndoP), "code4initUndoP"},
                {reinterpret_cast<const void *>(entries.code4errOff), "code4errOff"}};
  // All six are checked before any is called; the first nil one, in table order, is named.
  for (const auto &n : needed) {
    if (!n.entry) {
      engine.ErrorText = std::string(n.name) + " failed to receive";
      return engine;
    }
  }
  engine.Context = entries.code4initP();
  if (!engine.Context) {
    engine.ErrorText = "Unable to start the database engine";
    return engine;
  }
  if (Remote) {
    engine.Folder.clear();
    // Set to 1 only around the connect. It goes back to 0 after a successful connect; when the
    // connect fails, it stays 1 and the text names the server and port.
    entries.code4errOff(engine.Context, 1);
    if (entries.code4connect(engine.Context, Server.c_str(), Port.c_str(), nullptr, nullptr, "C4SOCK.DLL") != 0) {
      engine.ErrorText = connectPrefix + Server + ", Port : " + Port;
      return engine;
    }
    entries.code4errOff(engine.Context, 0);
  }
  entries.code4errOpen(engine.Context, 0);
  entries.code4safety(engine.Context, 0);
  if (readOnly) {
    // Bound only when asked for, into a local, so that a library lacking it fails read-only
    // set-ups alone.
    decltype(&::code4readOnly) code4readOnly = nullptr;
    KESTREL_BIND(engine.Dll, code4readOnly);
    if (!code4readOnly) {
      engine.ErrorText = "code4readOnly failed to receive";
      return engine;
    }
    code4readOnly(engine.Context, 1);
  }
  return engine;
}

std::string TrimStored(const std::string &text) {
  size_t n = text.size();
  while (n > 0 && static_cast<unsigned char>(text[n - 1]) < 33) --n;
  return text.substr(0, n);
}

// A nil pointer gives an empty string.
std::string TrimStored(const char *text) { return text ? TrimStored(std::string(text)) : std::string(); }

}  // namespace kestrel::db
