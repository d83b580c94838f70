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

  // The definition of the first row in term order whose term is Term,
  // trailing bytes below 33 aside on either side, as stored (not trimmed);
  // empty when there is none. The text ListTerms gives always finds its row.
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
  // Makes current the first row in term order whose term, without its
  // trailing bytes below 33, is Term so trimmed: the text ListTerms gives.
  bool FindTerm(const std::string &Term);
  // Whether the current row's term goes on from Wanted with such a byte (or
  // is Wanted filling the field): the run of keys FindTerm searches.
  bool InTermRun(const std::string &Wanted);

  KESTREL_ENTRY(f4memoAssign);

  EngineContext Context = nullptr;
  TableHandle Table = nullptr;
  DllHandle Dll = nullptr;
  FieldHandle FTerm = nullptr, FDefinition = nullptr;
  TagHandle TTermTag = nullptr;
};

}  // namespace kestrel::db
