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

// Text as handed to callers: the stored text without its trailing
// characters whose code is below 33 (blanks, NUL, control characters).
std::string TrimStored(const char *text);
std::string TrimStored(const std::string &text);

// The engine library's name as the programs ask for it.
inline constexpr const char *EngineLibraryName = "C4DSTAND.DLL";

}  // namespace kestrel::db
