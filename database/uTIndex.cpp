/*
 * Keeps a course's movie index two ways: as rows of index.dbf, and as an in-memory tree of pages,
 * buttons and clips (TMoviePageControl) that TIndex loads once and then edits alongside each row
 * it writes. TMoviePageControl owns every node in Nodes, links them into sibling chains sorted by
 * Index, finds the first node added for each Id through firstById_, and caches per-chain insertion
 * points in orders_ until any unlink or reorder clears them. TIndex reads rows in PARENTID order
 * into the tree. Each authoring call first checks or writes the table and then changes the tree to
 * match, so both keep the same numbers.
 */
#include "uTIndex.h"

#include <algorithm>
#include <iterator>

namespace kestrel::db {

// ---------------------------------------------------------------------------
// TMoviePageControl

int32_t TMoviePageControl::ChildCount(const TMoviePageLinkList *Node) {
  // A null Node, such as a page or button number that matched nothing, counts as 0 children.
  int32_t n = 0;
  for (auto *c = Node ? Node->FirstChild : nullptr; c; c = c->Next) ++n;
  return n;
}

// Linear walk that returns the first node carrying N, so a chain with repeated numbers always
// yields its earliest one.
TMoviePageLinkList *TMoviePageControl::FindByIndex(TMoviePageLinkList *First, int32_t N) {
  for (auto *c = First; c; c = c->Next)
    if (c->Index == N) return c;
  return nullptr;
}

// Numbers Node and every later sibling from K up: Renumber(n, 3) over three nodes gives 3, 4, 5.
void TMoviePageControl::Renumber(TMoviePageLinkList *Node, int32_t K) {
  for (; Node; Node = Node->Next) Node->Index = K++;
}

// firstById_ keeps the first node added for each Id; a later node with the same Id never replaces
// it while the first is alive.
TMoviePageLinkList *TMoviePageControl::FirstWithId(int32_t Id) const {
  auto it = firstById_.find(Id);
  return it == firstById_.end() ? nullptr : it->second;
}

// Keyed by the address of the link (FirstPage or a node's FirstChild). The map is built by one
// walk on first use and then reused until ChainsChanged clears orders_, which keeps a load of many
// rows into one chain from rescanning it each time.
TMoviePageControl::ChainOrder &TMoviePageControl::OrderOf(TMoviePageLinkList **Link) {
  auto [it, fresh] = orders_.try_emplace(Link);
  if (fresh) {
    // Chains are sorted by Index, so the last node carrying an Index is the
    // last one met along the chain.
    for (auto *c = *Link; c; c = c->Next) it->second.lastWithIndex[c->Index] = c;
  }
  return it->second;
}

// Example: chain 1,2,2,4 and a new node numbered 3. lower_bound(3) finds key 4, and std::prev
// gives key 2, the second node numbered 2. The new node is linked after it, before 4. std::prev is
// valid here because First->Index is smaller than New's, so a smaller key exists.
void TMoviePageControl::InsertSorted(TMoviePageLinkList *New, TMoviePageLinkList **Link) {
  ChainOrder &order = OrderOf(Link);
  TMoviePageLinkList *First = *Link;
  if (!First) {
    *Link = New;
    New->Next = nullptr;
  } else if (First->Index > New->Index) {
    New->Next = First;
    *Link = New;
  } else {
    // The new node follows the last node whose Index is smaller than its own,
    // or the first node when that one's Index equals its own.
    TMoviePageLinkList *L = First;
    if (First->Index < New->Index) {
      auto it = order.lastWithIndex.lower_bound(New->Index);
      L = std::prev(it)->second;
    }
    New->Next = L->Next;
    L->Next = New;
  }
  // New is recorded as last of its number only when no node with the same number follows it. That
  // is the case when it was linked after First with an equal number and First's successor shares
  // it.
  if (!New->Next || New->Next->Index != New->Index) order.lastWithIndex[New->Index] = New;
}

// The early-exit paths below insert into a chain whose cached order must match its contents.
void TMoviePageControl::AddChild(TMoviePageLinkList *Parent, TMoviePageLinkList *New) {
  if (!Parent->FirstChild) {
    Parent->FirstChild = New;
    // Drops any cached order for this link, so the next insert rebuilds it from the one-node chain
    // rather than from an earlier state.
    orders_.erase(&Parent->FirstChild);
  } else {
    InsertSorted(New, &Parent->FirstChild);
  }
}

void TMoviePageControl::Add(int32_t Id, int32_t ParentId, int32_t Index, int32_t ItemType, int32_t ClipType,
                            int32_t Reel, const std::string &Title, const std::string &FileName,
                            const std::string &TimeIn, const std::string &TimeOut, const std::string &WordsIn,
                            const std::string &WordsOut) {
  // The node is owned by Nodes from here on, even if linking it below throws.
  auto owned = std::make_unique<TMoviePageLinkList>();
  TMoviePageLinkList *node = owned.get();
  node->Id = Id;
  node->Index = Index;
  node->Title = Title;
  node->ItemType = ItemType;
  if (ItemType == ItemClip) {
    node->ClipType = ClipType;
    node->FileName = FileName;
    node->TimeIn = TimeIn;
    node->TimeOut = TimeOut;
    node->WordsIn = WordsIn;
    node->WordsOut = WordsOut;
    node->Reel = Reel;
  }
  Nodes.push_back(std::move(owned));
  // try_emplace leaves an existing entry alone, so a duplicate Id still resolves to the earlier
  // node.
  firstById_.try_emplace(Id, node);

  // The very first node added becomes FirstPage whatever its ItemType. Only later pages go through
  // the sorted page insert.
  if (Nodes.size() == 1) {
    FirstPage = node;
    orders_.erase(&FirstPage);
    ++NumPages;
  } else if (ItemType != ItemPage) {
    // The parent is looked up among nodes added so far, so a parent row must come earlier than its
    // children.
    TMoviePageLinkList *parent = FirstWithId(ParentId);
    // A node cannot hang below itself: that would make its child chain a loop.
    if (!parent || parent == node)
      throw EMovieIndexError("movie index: item " + std::to_string(Id) + " names parent " +
                             std::to_string(ParentId) + ", which is not in the index");
    AddChild(parent, node);
  } else {
    InsertSorted(node, &FirstPage);
    ++NumPages;
  }
}

// An out-of-range page gives a null node and so a count of 0.
int32_t TMoviePageControl::ButtonCount(int32_t PageNo) const { return ChildCount(GetPage(PageNo)); }

int32_t TMoviePageControl::ClipCount(int32_t PageNo, int32_t ButtonNo) const {
  return ChildCount(GetButton(PageNo, ButtonNo));
}

TMoviePageLinkList *TMoviePageControl::GetPage(int32_t PageNo) const { return FindByIndex(FirstPage, PageNo); }

TMoviePageLinkList *TMoviePageControl::GetButton(int32_t PageNo, int32_t ButtonNo) const {
  auto *page = GetPage(PageNo);
  return page ? FindByIndex(page->FirstChild, ButtonNo) : nullptr;
}

TMoviePageLinkList *TMoviePageControl::GetClip(int32_t PageNo, int32_t ButtonNo, int32_t ClipNo) const {
  auto *button = GetButton(PageNo, ButtonNo);
  return button ? FindByIndex(button->FirstChild, ClipNo) : nullptr;
}

std::string TMoviePageControl::GetPageTitle(int32_t PageNo) const {
  auto *n = GetPage(PageNo);
  return n ? n->Title : std::string();
}

std::string TMoviePageControl::GetButtonTitle(int32_t PageNo, int32_t ButtonNo) const {
  auto *n = GetButton(PageNo, ButtonNo);
  return n ? n->Title : std::string();
}

int32_t TMoviePageControl::ChildCountById(int32_t Id) const {
  // Id 0 stands for the root, whose children are the pages.
  if (Id == 0) return NumPages;
  auto *n = FirstWithId(Id);
  if (!n) throw EMovieIndexError("movie index: no item with id " + std::to_string(Id));
  return ChildCount(n);
}

void TMoviePageControl::MoveNode(int32_t A, int32_t B, TMoviePageLinkList **Link) {
  int32_t count = 0;
  for (auto *c = *Link; c; c = c->Next) ++count;
  // A and B must both lie in 1..count for the chain's length. Equal numbers are a no-op.
  if (A == B || A < 1 || B < 1 || A > count || B > count) return;
  // A stored table may number a chain with gaps or repeats: a number that no
  // node carries moves nothing.
  if (!FindByIndex(*Link, A) || !FindByIndex(*Link, B)) return;
  // Reordering invalidates every cached insertion point.
  ChainsChanged();

  // Take Y, numbered B, out of the chain.
  TMoviePageLinkList **at = Link;
  while ((*at)->Index != B) at = &(*at)->Next;
  // Y is unlinked through the pointer that led to it, which may be *Link itself.
  TMoviePageLinkList *Y = *at;
  *at = Y->Next;

  // Put it back as the A-th node: before the node numbered A when it moves
  // up, after it when it moves down.
  TMoviePageLinkList **to = Link;
  while ((*to)->Index != A) to = &(*to)->Next;
  // Example: chain 1..5, moving B=2 to A=4. After Y is removed the chain is 1,3,4,5, and Y goes
  // after node 4, giving 1,3,4,Y,5.
  if (B < A) to = &(*to)->Next;
  Y->Next = *to;
  *to = Y;

  // Same example: nodes 3 and 4 satisfy B < Index <= A and drop to 2 and 3, then Y takes 4, giving
  // 1,2,3,4,5 again. Moving up shifts the skipped nodes +1 instead.
  for (auto *c = *Link; c; c = c->Next) {
    if (c == Y) continue;
    if (B > A && c->Index >= A && c->Index < B) ++c->Index;
    if (B < A && c->Index > B && c->Index <= A) --c->Index;
  }
  Y->Index = A;
}

void TMoviePageControl::MovePage(int32_t NewIndex, int32_t OldIndex) { MoveNode(NewIndex, OldIndex, &FirstPage); }

void TMoviePageControl::MoveButton(int32_t PageNo, int32_t NewIndex, int32_t OldIndex) {
  if (auto *page = GetPage(PageNo)) MoveNode(NewIndex, OldIndex, &page->FirstChild);
}

void TMoviePageControl::MoveClip(int32_t PageNo, int32_t ButtonNo, int32_t NewIndex, int32_t OldIndex) {
  if (auto *button = GetButton(PageNo, ButtonNo)) MoveNode(NewIndex, OldIndex, &button->FirstChild);
}

void TMoviePageControl::UnlinkNumbered(int32_t No, TMoviePageLinkList **Link) {
  TMoviePageLinkList **at = Link;
  while (*at && (*at)->Index != No) at = &(*at)->Next;
  if (!*at) return;
  // Cleared before the chain changes, as Free also does.
  ChainsChanged();
  TMoviePageLinkList *C = *at;
  *at = C->Next;
  // Example: deleting 2 from 1,2,3,4 renumbers the old 3 and 4 to 2 and 3.
  Renumber(C->Next, No);
  // Only the page chain feeds NumPages; child chains have no stored count.
  if (Link == &FirstPage) --NumPages;
  Free(C);
}

void TMoviePageControl::DeletePage(int32_t PageNo) { UnlinkNumbered(PageNo, &FirstPage); }

void TMoviePageControl::DeleteButton(int32_t PageNo, int32_t ButtonNo) {
  if (auto *page = GetPage(PageNo)) UnlinkNumbered(ButtonNo, &page->FirstChild);
}

void TMoviePageControl::DeleteClip(int32_t PageNo, int32_t ButtonNo, int32_t ClipNo) {
  if (auto *button = GetButton(PageNo, ButtonNo)) UnlinkNumbered(ClipNo, &button->FirstChild);
}

void TMoviePageControl::RemoveNode(int32_t Id) {
  TMoviePageLinkList *node = FirstWithId(Id);
  if (!node) throw EMovieIndexError("movie index: no item with id " + std::to_string(Id));
  // Never leave a chain pointing at a freed node; the chain it leaves is
  // numbered 1 to n again and the page count follows the page chain.
  auto unlinkFrom = [node](TMoviePageLinkList **link) {
    // link walks pointers-to-pointer, so unlinking the head rewrites FirstPage or FirstChild
    // directly.
    for (; *link; link = &(*link)->Next)
      if (*link == node) {
        *link = node->Next;
        Renumber(node->Next, node->Index);
        return true;
      }
    return false;
  };
  // A node sits in at most the page chain or one child chain, but all chains are searched since
  // its type is not consulted.
  if (unlinkFrom(&FirstPage)) --NumPages;
  for (auto &n : Nodes) unlinkFrom(&n->FirstChild);
  Free(node);
}

void TMoviePageControl::Free(TMoviePageLinkList *node) {
  ChainsChanged();
  auto it = std::find_if(Nodes.begin(), Nodes.end(), [node](const auto &n) { return n.get() == node; });
  if (it == Nodes.end()) return;
  // Id is saved before the erase below destroys the node.
  const int32_t id = node->Id;
  auto first = firstById_.find(id);
  const bool wasFirst = first != firstById_.end() && first->second == node;
  Nodes.erase(it);
  // The next node with the same Id in added order takes over the firstById_ entry, so lookups
  // never reach freed memory.
  if (wasFirst) {
    auto next = std::find_if(Nodes.begin(), Nodes.end(), [id](const auto &n) { return n->Id == id; });
    if (next == Nodes.end())
      firstById_.erase(id);
    else
      firstById_[id] = next->get();
  }
}

// ---------------------------------------------------------------------------
// TIndex

TIndex::TIndex(DllHandle DllHandle, EngineContext Context, const std::string &Path)
    : Context(Context), Dll(DllHandle), Path(Path) {
  BindTableEntries(Dll, false);
  KESTREL_BIND(Dll, d4seekDouble);
  KESTREL_BIND(Dll, d4delete);
  KESTREL_BIND(Dll, f4assignLong);
  KESTREL_BIND(Dll, f4memoAssign);
  KESTREL_BIND(Dll, f4assignInt);
  KESTREL_BIND(Dll, f4int);
  KESTREL_BIND(Dll, code4errorText);

  const std::string name = Path + "index.dbf";
  // Why the open failed (nothing for a missing table), before the create
  // replaces it with its own reason.
  std::string why;
  // The hook reads the error text only if the optional entry was bound; otherwise why stays empty.
  Table = OpenOrCreate(Context, name, IndexFields, IndexTags, nullptr,
                       [&] { why = code4errorText ? code4errorText(Context) : ""; });
  // No message is shown: a table that can be neither opened nor created (a
  // damaged file is kept as it is) ends the creation, as a row without its
  // parent does.
  if (!Table) throw EMovieIndexError(TakeEngineError("movie index: " + name + " cannot be opened", why));
  // The engine's error is taken here either way, so that it does not reach
  // the next table's check.
  TakeErrorCode(Context);

  // Field and tag handles are looked up by name once and used by every later read and write.
  FId = d4field(Table, "ID");
  FParentId = d4field(Table, "PARENTID");
  FIndex = d4field(Table, "INDEX");
  FType = d4field(Table, "TYPE");
  FClipType = d4field(Table, "CLIPTYPE");
  FReel = d4field(Table, "REEL");
  FTitle = d4field(Table, "TITLE");
  FTimeIn = d4field(Table, "TIMEIN");
  FTimeOut = d4field(Table, "TIMEOUT");
  FWordsIn = d4field(Table, "WORDSIN");
  FWordsOut = d4field(Table, "WORDSOUT");
  FFileName = d4field(Table, "FILENAME");
  TId = d4tag(Table, "ID");
  TParentId = d4tag(Table, "PARENTID");

  Tree = std::make_unique<TMoviePageControl>();
  // A throwing constructor runs no destructor, so the table is closed here; Tree is released by
  // member cleanup.
  try {
    LoadTree();
  } catch (...) {
    Close();
    throw;
  }
}

TIndex::~TIndex() { Close(); }

// Table is nulled so that a Close after a failed load and the destructor's Close do not close it
// twice.
void TIndex::Close() {
  if (Table) d4close(Table);
  Table = nullptr;
}

void TIndex::LoadTree() {
  // PARENTID order puts rows written by AddPage (parent 0) first. The first row met becomes
  // FirstPage, and other rows find their parent only if it came earlier.
  d4tagSelect(Table, TParentId);
  const int32_t rc = PassAll(Table, [this] { AddCurrentRow(); });
  // Record order is restored for the later d4top, seeks and appends.
  d4tagSelect(Table, nullptr);
  // A pass that ends on anything but the end of the rows (a damaged index)
  // would leave the course with only part of its pages.
  if (rc != r4eof) throw EMovieIndexError(TakeEngineError("movie index: " + Path + "index.dbf cannot be read"));
}

// Example: What "movie index: x cannot be read" with engine text "bad header" gives "movie index:
// x cannot be read (bad header)". With no text, What alone is returned.
std::string TIndex::TakeEngineError(const std::string &What, std::string text) {
  if (text.empty() && code4errorText) text = code4errorText(Context);
  TakeErrorCode(Context);
  return text.empty() ? What : What + " (" + text + ")";
}

void TIndex::AddCurrentRow() {
  // Text fields are trimmed as ListTerms-style readers do, so node titles match what a reload
  // gives.
  Tree->Add(f4long(FId), f4long(FParentId), f4long(FIndex), f4int(FType), f4long(FClipType), f4int(FReel),
            TrimStored(f4str(FTitle)), TrimStored(f4str(FFileName)), TrimStored(f4str(FTimeIn)),
            TrimStored(f4str(FTimeOut)), TrimStored(f4str(FWordsIn)), TrimStored(f4str(FWordsOut)));
}

void TIndex::WriteClipFields(const std::string &TimeIn, const std::string &TimeOut, const std::string &WordsIn,
                             const std::string &WordsOut, const std::string &FileName, int32_t Reel, int32_t ClipType) {
  // Writes go into the current row; callers must have appended or seeked it first.
  f4assign(FTimeIn, TimeIn.c_str());
  f4assign(FTimeOut, TimeOut.c_str());
  f4assign(FWordsIn, WordsIn.c_str());
  f4assign(FWordsOut, WordsOut.c_str());
  f4assignInt(FReel, Reel);
  f4assignLong(FClipType, ClipType);
  f4assign(FFileName, FileName.c_str());
}

void TIndex::ReadClipFields(TMoviePageLinkList *Node) {
  Node->Title = TrimStored(f4str(FTitle));
  Node->TimeIn = TrimStored(f4str(FTimeIn));
  Node->TimeOut = TrimStored(f4str(FTimeOut));
  Node->WordsIn = TrimStored(f4str(FWordsIn));
  Node->WordsOut = TrimStored(f4str(FWordsOut));
  Node->FileName = TrimStored(f4str(FFileName));
  Node->Reel = f4int(FReel);
  Node->ClipType = f4long(FClipType);
}

std::string TIndex::GetPage(int32_t PageNo) const {
  // Range checks keep out-of-range numbers to an empty title, matching the tree's nil results.
  if (PageNo < 1 || PageNo > PageCount()) return {};
  return Tree->GetPageTitle(PageNo);
}

std::string TIndex::GetButton(int32_t PageNo, int32_t ButtonNo) const {
  if (PageNo < 1 || PageNo > PageCount()) return {};
  if (ButtonNo < 1 || ButtonNo > ButtonCount(PageNo)) return {};
  return Tree->GetButtonTitle(PageNo, ButtonNo);
}

// With no tag selected, d4top landing on r4eof means there is no row at all.
bool TIndex::IsEmpty() { return d4top(Table) == r4eof; }

int32_t TIndex::GetNextId() {
  // An empty table starts ids at 1.
  if (IsEmpty()) return 1;
  return NextId(Table, TId, FId);
}

// The found flag is dropped; callers that must not write into the wrong row use SeekRow.
void TIndex::SeekById(int32_t Id) { SeekRow(Id); }

bool TIndex::SeekRow(int32_t Id) {
  d4tagSelect(Table, TId);
  // Only an exact match (0) counts as found. The ID tag is deselected again so other passes keep
  // record order.
  const bool found = d4seekDouble(Table, Id) == 0;
  d4tagSelect(Table, nullptr);
  return found;
}

int32_t TIndex::AppendRow(int32_t ParentId, int32_t Index, int32_t Type, const std::string &Title) {
  const int32_t id = GetNextId();
  // Both the new id and the child number must fit under MaxIndexId before anything is appended.
  if (id > MaxIndexId || Index > MaxIndexId) return -1;
  // A table that takes no new row (read-only, say) gets no node either.
  if (d4appendBlank(Table) != 0) return -1;
  // The appended row is current, so these assigns and the caller's AddCurrentRow and d4unlock act
  // on it.
  f4assignLong(FId, id);
  f4assignLong(FParentId, ParentId);
  f4assignLong(FIndex, Index);
  f4assignInt(FType, Type);
  f4assign(FTitle, Title.c_str());
  return id;
}

int32_t TIndex::AddPage(const std::string &Title) {
  // New pages always go at the end of the page chain.
  const int32_t index = PageCount() + 1;
  const int32_t id = AppendRow(0, index, ItemPage, Title);
  if (id < 0) return -1;
  // The tree node is built from the row just written, with no parent lookup needed for a page.
  AddCurrentRow();
  d4unlock(Table);
  return id;
}

int32_t TIndex::NextChildIndex(int32_t ParentId) const {
  // Id 0 would count the pages; a parent the tree lacks would leave the new
  // row without a node.
  if (ParentId == 0) return -1;
  // A parent the tree lacks throws there; that is turned into -1 so nothing is appended.
  try {
    return ChildCountById(ParentId) + 1;
  } catch (const EMovieIndexError &) {
    return -1;
  }
}

int32_t TIndex::AddButton(const std::string &Title, int32_t PageId) {
  const int32_t index = NextChildIndex(PageId);
  if (index < 0) return -1;
  const int32_t id = AppendRow(PageId, index, ItemButton, Title);
  if (id < 0) return -1;
  AddCurrentRow();
  d4unlock(Table);
  return id;
}

int32_t TIndex::AddClip(const std::string &Title, const std::string &TimeIn, const std::string &TimeOut,
                        const std::string &WordsIn, const std::string &WordsOut, const std::string &FileName,
                        int32_t ButtonId, int32_t Reel, int32_t ClipType) {
  const int32_t index = NextChildIndex(ButtonId);
  if (index < 0) return -1;
  const int32_t id = AppendRow(ButtonId, index, ItemClip, Title);
  if (id < 0) return -1;
  // Clip fields are written after AppendRow so they land in the new row before it is read into the
  // tree.
  WriteClipFields(TimeIn, TimeOut, WordsIn, WordsOut, FileName, Reel, ClipType);
  AddCurrentRow();
  d4unlock(Table);
  return id;
}

int32_t TIndex::AddPageByIndex(const std::string &Title) {
  // The page was appended last, so the page count is its number.
  if (AddPage(Title) < 0) return -1;
  return PageCount();
}

int32_t TIndex::AddButtonByIndex(const std::string &Title, int32_t PageNo) {
  auto *page = Tree->GetPage(PageNo);
  if (!page || AddButton(Title, page->Id) < 0) return -1;
  // The button was given child count + 1, so the new count is its number.
  return ButtonCount(PageNo);
}

int32_t TIndex::AddClipByIndex(const std::string &Title, const std::string &TimeIn, const std::string &TimeOut,
                               const std::string &WordsIn, const std::string &WordsOut,
                               const std::string &FileName, int32_t PageNo, int32_t ButtonNo, int32_t Reel,
                               int32_t ClipType) {
  // A missing page or button yields no parent id and so no row.
  auto *button = Tree->GetButton(PageNo, ButtonNo);
  if (!button || AddClip(Title, TimeIn, TimeOut, WordsIn, WordsOut, FileName, button->Id, Reel, ClipType) < 0)
    return -1;
  return ClipCount(PageNo, ButtonNo);
}

bool TIndex::RowsFound(TMoviePageLinkList *First) {
  // Any node whose row cannot be sought makes the whole chain fail.
  for (auto *n = First; n; n = n->Next)
    if (!SeekRow(n->Id)) return false;
  return true;
}

void TIndex::RenumberRows(TMoviePageLinkList *First) {
  // Each row takes its node's number: 1 to n along a sound chain, and the
  // same numbers as the tree where a stored chain had gaps.
  for (auto *n = First; n; n = n->Next)
    if (SeekRow(n->Id)) f4assignLong(FIndex, n->Index);
  d4unlock(Table);
}

void TIndex::ChangePageIndex(int32_t NewIndex, int32_t OldIndex) {
  // All rows are checked first, so a failed seek leaves both tree and table unchanged; the tree is
  // then moved and its numbers copied into the rows.
  if (!RowsFound(Tree->FirstPage)) return;
  Tree->MovePage(NewIndex, OldIndex);
  RenumberRows(Tree->FirstPage);
}

void TIndex::ChangeButtonIndex(int32_t PageNo, int32_t NewIndex, int32_t OldIndex) {
  auto *page = Tree->GetPage(PageNo);
  if (!page || !RowsFound(page->FirstChild)) return;
  Tree->MoveButton(PageNo, NewIndex, OldIndex);
  RenumberRows(page->FirstChild);
}

void TIndex::ChangeClipIndex(int32_t PageNo, int32_t ButtonNo, int32_t NewIndex, int32_t OldIndex) {
  auto *button = Tree->GetButton(PageNo, ButtonNo);
  if (!button || !RowsFound(button->FirstChild)) return;
  Tree->MoveClip(PageNo, ButtonNo, NewIndex, OldIndex);
  RenumberRows(button->FirstChild);
}

void TIndex::ChangePageTitle(int32_t PageNo, const std::string &Title) {
  auto *page = Tree->GetPage(PageNo);
  if (!page || !SeekRow(page->Id)) return;
  // The title is read back from the field so the node holds the stored, cut and trimmed text.
  f4assign(FTitle, Title.c_str());
  page->Title = TrimStored(f4str(FTitle));
  d4unlock(Table);
}

void TIndex::ChangeButtonTitle(int32_t PageNo, int32_t ButtonNo, const std::string &Title) {
  auto *button = Tree->GetButton(PageNo, ButtonNo);
  if (!button || !SeekRow(button->Id)) return;
  f4assign(FTitle, Title.c_str());
  button->Title = TrimStored(f4str(FTitle));
  d4unlock(Table);
}

void TIndex::ChangeClipInfo(int32_t PageNo, int32_t ButtonNo, int32_t ClipNo, const std::string &Title,
                            const std::string &TimeIn, const std::string &TimeOut, const std::string &WordsIn,
                            const std::string &WordsOut, const std::string &FileName, int32_t Reel,
                            int32_t ClipType) {
  auto *clip = Tree->GetClip(PageNo, ButtonNo, ClipNo);
  if (!clip || !SeekRow(clip->Id)) return;
  f4assign(FTitle, Title.c_str());
  WriteClipFields(TimeIn, TimeOut, WordsIn, WordsOut, FileName, Reel, ClipType);
  // Reads every clip field, title included, back from the row just written.
  ReadClipFields(clip);
  d4unlock(Table);
}

void TIndex::DeleteClip(int32_t PageNo, int32_t ButtonNo, int32_t ClipNo) {
  auto *button = Tree->GetButton(PageNo, ButtonNo);
  auto *clip = Tree->GetClip(PageNo, ButtonNo, ClipNo);
  // clip non-null implies button non-null. Sibling rows are checked before the delete so that the
  // renumber afterwards can reach every one.
  if (!clip || !RowsFound(button->FirstChild) || !SeekRow(clip->Id)) return;
  d4delete(Table);
  d4unlock(Table);
  // The tree renumbers the later buttons' chain; RenumberRows then copies those numbers into their
  // rows.
  Tree->DeleteClip(PageNo, ButtonNo, ClipNo);
  RenumberRows(button->FirstChild);
}

void TIndex::DeleteButton(int32_t PageNo, int32_t ButtonNo) {
  auto *page = Tree->GetPage(PageNo);
  auto *button = Tree->GetButton(PageNo, ButtonNo);
  // The row is marked deleted and the tree node freed; the remaining pages' rows take their new
  // numbers.
  if (!button || !RowsFound(page->FirstChild) || !SeekRow(button->Id)) return;
  d4delete(Table);
  d4unlock(Table);
  Tree->DeleteButton(PageNo, ButtonNo);
  RenumberRows(page->FirstChild);
}

void TIndex::DeletePage(int32_t PageNo) {
  auto *page = Tree->GetPage(PageNo);
  if (!page || !RowsFound(Tree->FirstPage) || !SeekRow(page->Id)) return;
  d4delete(Table);
  d4unlock(Table);
  Tree->DeletePage(PageNo);
  RenumberRows(Tree->FirstPage);
}

}  // namespace kestrel::db
