// The table class over a course's glossary.
#pragma once

#include <string>

#include "Codebase2.h"
#include "ListEvents.h"
#include "uGlossaryTable.h"

namespace kestrel::db {

class TGlossary : private TableEntries {
 public:
  // Opens (or creates) Path + "Glossary".
  TGlossary(DllHandle DllHandle, EngineContext Context, const std::string &Path);
  TGlossary(const TGlossary &) = delete;
  TGlossary &operator=(const TGlossary &) = delete;
  virtual ~TGlossary();

  // The definition of the first row in term order whose term is Term, as
  // stored (not trimmed); empty when there is none.
  std::string GetTerm(const std::string &Term);
  // Reports every term, trimmed, in term order.
  void ListTerms();
  void AddTerm(const std::string &Term, const std::string &Definition);
  // Overwrites the row found for Term; nothing when there is none.
  void UpdateTerm(const std::string &Term, const std::string &NewTerm, const std::string &NewDefinition);

  TTermListEvent OnTermListItem;
  TListEvent OnTermListStart;
  TListEvent OnTermListEnd;

 private:
  KESTREL_ENTRY(f4memoAssign);

  EngineContext Context = nullptr;
  TableHandle Table = nullptr;
  DllHandle Dll = nullptr;
  FieldHandle FTerm = nullptr, FDefinition = nullptr;
  TagHandle TTermTag = nullptr;
};

}  // namespace kestrel::db
