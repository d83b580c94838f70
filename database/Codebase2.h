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
// TableEntries holds the entry points every table class resolves;
// SetupEntries the six that only an object loading the engine itself fills.
#pragma once

#include <cstdint>
#include <string>

#include "DynLib.h"
#include "c4dstand.h"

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

  // Resolves all of the above. With `check`, each one missing is reported
  // through CheckEntryPoint, in the order above.
  void BindTableEntries(DllHandle dll, bool check);
};

// The six set-up entry points of an object that loads the engine itself.
struct SetupEntries {
  KESTREL_ENTRY(code4initP);
  KESTREL_ENTRY(code4connect);
  KESTREL_ENTRY(code4errOpen);
  KESTREL_ENTRY(code4safety);
  KESTREL_ENTRY(code4initUndoP);
  KESTREL_ENTRY(code4errOff);

  void BindSetupEntries(DllHandle dll);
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
// fails. On failure ErrorText is set and whatever was made is kept in the
// result, for the object's destructor to release.
OwnEngine LoadOwnEngine(SetupEntries &entries, bool Remote, const std::string &Server, const std::string &Port,
                        const std::string &Path, const char *loadText, const char *connectPrefix);

// Text as handed to callers: the stored text without its trailing
// characters whose code is below 33 (blanks, NUL, control characters).
std::string TrimStored(const char *text);
std::string TrimStored(const std::string &text);

// The engine library's name as the programs ask for it.
inline constexpr const char *EngineLibraryName = "C4DSTAND.DLL";

}  // namespace kestrel::db
