#include "uTGlossary.h"

#include "Messages.h"

namespace kestrel::db {

TGlossary::TGlossary(DllHandle DllHandle, EngineContext Context, const std::string &Path)
    : Context(Context), Dll(DllHandle) {
  BindTableEntries(Dll, false);
  KESTREL_BIND(Dll, f4memoAssign);

  // An error left by an earlier read on the shared context is not this
  // table's: clear it before opening.
  TakeErrorCode(Context);
  Table = OpenOrCreate(Context, Path + "Glossary", GlossaryFields, GlossaryTags);
  if (IsBadTable(Context, Table)) ShowMessage("bad");

  FTerm = d4field(Table, "TERM");
  FDefinition = d4field(Table, "DEFINITION");
  TTermTag = d4tag(Table, "TERM_TAG");
  // Term order for a table just created too, so that terms added later are
  // found and listed the same way.
  d4tagSelect(Table, TTermTag);
}

TGlossary::~TGlossary() {
  if (Table) d4close(Table);
}

bool TGlossary::InTermRun(const std::string &Wanted) {
  const std::string key = f4str(FTerm);
  return key.compare(0, Wanted.size(), Wanted) == 0 &&
         (key.size() == Wanted.size() || static_cast<unsigned char>(key[Wanted.size()]) < 33);
}

bool TGlossary::FindTerm(const std::string &Term) {
  // The list gives a term without its trailing bytes below 33 (blanks, tabs,
  // line ends), and the seek pads with blanks, which sort after the others:
  // the rows that list as Term lie in the run of keys that go on from Term
  // with such a byte, at or before where the seek lands.
  const std::string wanted = TrimStored(Term);
  int32_t rc = d4seek(Table, wanted.c_str());
  if (rc == r4eof) rc = d4bottom(Table);
  if (rc != 0 && rc != r4after) return false;
  // Back to the run's first row, then on to the first row that lists as
  // Term, so that of two such rows the first in term order is found.
  for (;;) {
    const int32_t back = d4skip(Table, -1);
    if (back == r4bof) break;  // the first row is current
    if (back != 0) return false;
    if (!InTermRun(wanted)) {
      if (d4skip(Table, 1) != 0) return false;
      break;
    }
  }
  bool found = false;
  PassFrom(Table, 0, [&] {
    if (!InTermRun(wanted)) return false;
    found = TrimStored(f4str(FTerm)) == wanted;
    return !found;
  });
  return found;
}

std::string TGlossary::GetTerm(const std::string &Term) {
  if (!FindTerm(Term)) return {};
  return f4memoStr(FDefinition);
}

void TGlossary::ListTerms() {
  if (OnTermListStart) OnTermListStart();
  PassAll(Table, [this] {
    if (OnTermListItem) OnTermListItem(TrimStored(f4str(FTerm)));
  });
  if (OnTermListEnd) OnTermListEnd();
}

void TGlossary::AddTerm(const std::string &Term, const std::string &Definition) {
  d4appendBlank(Table);
  f4assign(FTerm, Term.c_str());
  f4memoAssign(FDefinition, Definition.c_str());
  d4unlock(Table);
}

void TGlossary::UpdateTerm(const std::string &Term, const std::string &NewTerm, const std::string &NewDefinition) {
  if (!FindTerm(Term)) return;
  f4assign(FTerm, NewTerm.c_str());
  f4memoAssign(FDefinition, NewDefinition.c_str());
  d4unlock(Table);
}

}  // namespace kestrel::db
