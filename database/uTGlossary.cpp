#include "uTGlossary.h"

#include "Messages.h"

namespace kestrel::db {

TGlossary::TGlossary(DllHandle DllHandle, EngineContext Context, const std::string &Path)
    : Context(Context), Dll(DllHandle) {
  BindTableEntries(Dll, false);
  KESTREL_BIND(Dll, f4memoAssign);

  // An error left by an earlier read on the shared context is not this
  // table's: clear it before opening.
  code4errorCode(Context, 0);
  const std::string name = Path + "Glossary";
  Table = d4open(Context, name.c_str());
  if (!Table) Table = d4create(Context, name.c_str(), GlossaryFields, GlossaryTags);
  // A table that can be neither opened nor created (a damaged file is kept
  // as it is) is reported too; the error is read in either case so that it
  // is not left behind for the next table.
  const bool engineError = code4errorCode(Context, 0) != 0;
  if (!Table || engineError) ShowMessage("bad");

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
  for (int32_t rc = d4top(Table); rc == 0; rc = d4skip(Table, 1))
    if (OnTermListItem) OnTermListItem(TrimStored(f4str(FTerm)));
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
