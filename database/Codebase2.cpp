#include "Codebase2.h"

#include <cstring>

#include "Messages.h"

namespace kestrel::db {

void CheckEntryPoint(const void *entryPoint, const std::string &name) {
  if (!entryPoint) ShowMessage(name + " failed to receive");
}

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
}

#undef KESTREL_BIND_CHECKED

void SetupEntries::BindSetupEntries(DllHandle dll) {
  KESTREL_BIND(dll, code4initP);
  KESTREL_BIND(dll, code4connect);
  KESTREL_BIND(dll, code4errOpen);
  KESTREL_BIND(dll, code4safety);
  KESTREL_BIND(dll, code4initUndoP);
  KESTREL_BIND(dll, code4errOff);
}

std::string TrimStored(const std::string &text) {
  size_t n = text.size();
  while (n > 0 && static_cast<unsigned char>(text[n - 1]) < 33) --n;
  return text.substr(0, n);
}

std::string TrimStored(const char *text) { return text ? TrimStored(std::string(text)) : std::string(); }

}  // namespace kestrel::db
