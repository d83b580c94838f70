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

std::string TGlossary::GetTerm(const std::string &Term) {
  if (d4seek(Table, Term.c_str()) != 0) return {};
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
  if (d4seek(Table, Term.c_str()) != 0) return;
  f4assign(FTerm, NewTerm.c_str());
  f4memoAssign(FDefinition, NewDefinition.c_str());
  d4unlock(Table);
}

}  // namespace kestrel::db
