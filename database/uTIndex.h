// A course's movie index: the page / button / clip tree held in memory
// (TMoviePageControl) and the table class over index.dbf that loads it and
// keeps it in step with the table (TIndex).
//
// Pages, buttons and clips are addressed by number from 1: page N is the page
// whose Index is N, button B of page N the child of that page whose Index is
// B, and so on. Numbers outside the counts give nil nodes, empty titles and
// zero counts; the move and delete operations ignore them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "Codebase2.h"
#include "IndexTable.h"
#include "c4extra.h"

namespace kestrel::db {

// Raised when a row names a parent that the tree does not hold, or an id is
// asked for that no node carries; also when a TIndex cannot open or read its
// table. Ends the creation of a TIndex.
class EMovieIndexError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One node of the tree: a page, a button or a clip.
struct TMoviePageLinkList {
  TMoviePageLinkList *Next = nullptr;
  TMoviePageLinkList *FirstChild = nullptr;
  int32_t ItemType = 0;
  int32_t Id = 0;
  int32_t Index = 0;
  std::string Title;
  // Clips only.
  std::string FileName;
  std::string TimeIn;
  std::string TimeOut;
  std::string WordsIn;
  std::string WordsOut;
  int32_t Reel = 0;
  int32_t ClipType = 0;
};

class TMoviePageControl {
 public:
  TMoviePageControl() = default;
  TMoviePageControl(const TMoviePageControl &) = delete;
  TMoviePageControl &operator=(const TMoviePageControl &) = delete;
  virtual ~TMoviePageControl() = default;

  // Makes a node and links it into the tree: the first node ever added is the
  // first page; a later page goes into the page chain by Index; a button or
  // clip becomes a child of the first node added whose Id is ParentId.
  // Throws EMovieIndexError when no node carries ParentId (the node then stays
  // in Nodes, outside every chain).
  void Add(int32_t Id, int32_t ParentId, int32_t Index, int32_t ItemType, int32_t ClipType, int32_t Reel,
           const std::string &Title, const std::string &FileName, const std::string &TimeIn,
           const std::string &TimeOut, const std::string &WordsIn, const std::string &WordsOut);

  int32_t PageCount() const { return NumPages; }
  int32_t ButtonCount(int32_t PageNo) const;
  int32_t ClipCount(int32_t PageNo, int32_t ButtonNo) const;
  TMoviePageLinkList *GetPage(int32_t PageNo) const;
  TMoviePageLinkList *GetButton(int32_t PageNo, int32_t ButtonNo) const;
  TMoviePageLinkList *GetClip(int32_t PageNo, int32_t ButtonNo, int32_t ClipNo) const;
  std::string GetPageTitle(int32_t PageNo) const;
  std::string GetButtonTitle(int32_t PageNo, int32_t ButtonNo) const;

  // 0 gives the page count; another Id the child count of the first node with
  // that Id. Throws EMovieIndexError when no node carries it.
  int32_t ChildCountById(int32_t Id) const;

  // The node now numbered OldIndex takes the number NewIndex; the nodes in
  // between shift by one.
  void MovePage(int32_t NewIndex, int32_t OldIndex);
  void MoveButton(int32_t PageNo, int32_t NewIndex, int32_t OldIndex);
  void MoveClip(int32_t PageNo, int32_t ButtonNo, int32_t NewIndex, int32_t OldIndex);

  // Unlinks the item and frees it; its later siblings are renumbered. The
  // children of a deleted item leave the chains with it and are freed with
  // the tree.
  void DeletePage(int32_t PageNo);
  void DeleteButton(int32_t PageNo, int32_t ButtonNo);
  void DeleteClip(int32_t PageNo, int32_t ButtonNo, int32_t ClipNo);

  // Frees the first node with that Id and takes it out of Nodes, and out of
  // any chain it is still in (whose later nodes are renumbered). Throws
  // EMovieIndexError when no node carries it.
  void RemoveNode(int32_t Id);

  TMoviePageLinkList *FirstPage = nullptr;
  // Every node added and not removed, in the order added; owns them.
  std::vector<std::unique_ptr<TMoviePageLinkList>> Nodes;
  int32_t NumPages = 0;

 private:
  // Where a node numbered Index goes in a chain sorted by Index: the node it
  // follows, kept per chain so that loading stays linear in the rows.
  struct ChainOrder {
    std::map<int32_t, TMoviePageLinkList *> lastWithIndex;
  };

  static int32_t ChildCount(const TMoviePageLinkList *Node);
  static TMoviePageLinkList *FindByIndex(TMoviePageLinkList *First, int32_t N);
  static void Renumber(TMoviePageLinkList *Node, int32_t K);
  void AddChild(TMoviePageLinkList *Parent, TMoviePageLinkList *New);
  void InsertSorted(TMoviePageLinkList *New, TMoviePageLinkList **Link);
  void MoveNode(int32_t A, int32_t B, TMoviePageLinkList **Link);
  void UnlinkNumbered(int32_t No, TMoviePageLinkList **Link);
  // Takes the node out of Nodes and frees it.
  void Free(TMoviePageLinkList *node);
  ChainOrder &OrderOf(TMoviePageLinkList **Link);
  TMoviePageLinkList *FirstWithId(int32_t Id) const;
  void ChainsChanged() { orders_.clear(); }

  std::unordered_map<int32_t, TMoviePageLinkList *> firstById_;
  std::unordered_map<TMoviePageLinkList **, ChainOrder> orders_;
};

// The table class over a course's index.dbf.
class TIndex : private TableEntries {
 public:
  // Opens (or creates) Path + "index.dbf" and loads the tree. Throws
  // EMovieIndexError when a row's parent is missing, marked deleted or later
  // in PARENTID order, or when the table can be neither opened nor created
  // or not read to its end; nothing made so far is left behind.
  TIndex(DllHandle DllHandle, EngineContext Context, const std::string &Path);
  TIndex(const TIndex &) = delete;
  TIndex &operator=(const TIndex &) = delete;
  virtual ~TIndex();

  int32_t PageCount() const { return Tree->PageCount(); }
  int32_t ButtonCount(int32_t PageNo) const { return Tree->ButtonCount(PageNo); }
  int32_t ClipCount(int32_t PageNo, int32_t ButtonNo) const { return Tree->ClipCount(PageNo, ButtonNo); }
  std::string GetPage(int32_t PageNo) const;
  std::string GetButton(int32_t PageNo, int32_t ButtonNo) const;
  TMoviePageLinkList *GetClip(int32_t PageNo, int32_t ButtonNo, int32_t ClipNo) const {
    return Tree->GetClip(PageNo, ButtonNo, ClipNo);
  }

  // Authoring. The add operations return the new ID (or the new item's number
  // for the ByIndex forms); -1 and nothing written when the parent is not
  // there, the id would not fit the four-digit ID field or the table takes
  // no new row.
  int32_t AddPage(const std::string &Title);
  int32_t AddButton(const std::string &Title, int32_t PageId);
  int32_t AddClip(const std::string &Title, const std::string &TimeIn, const std::string &TimeOut,
                  const std::string &WordsIn, const std::string &WordsOut, const std::string &FileName,
                  int32_t ButtonId, int32_t Reel, int32_t ClipType);
  int32_t AddPageByIndex(const std::string &Title);
  int32_t AddButtonByIndex(const std::string &Title, int32_t PageNo);
  int32_t AddClipByIndex(const std::string &Title, const std::string &TimeIn, const std::string &TimeOut,
                         const std::string &WordsIn, const std::string &WordsOut, const std::string &FileName,
                         int32_t PageNo, int32_t ButtonNo, int32_t Reel, int32_t ClipType);
  void ChangePageIndex(int32_t NewIndex, int32_t OldIndex);
  void ChangeButtonIndex(int32_t PageNo, int32_t NewIndex, int32_t OldIndex);
  void ChangeClipIndex(int32_t PageNo, int32_t ButtonNo, int32_t NewIndex, int32_t OldIndex);
  void ChangePageTitle(int32_t PageNo, const std::string &Title);
  void ChangeButtonTitle(int32_t PageNo, int32_t ButtonNo, const std::string &Title);
  void ChangeClipInfo(int32_t PageNo, int32_t ButtonNo, int32_t ClipNo, const std::string &Title,
                      const std::string &TimeIn, const std::string &TimeOut, const std::string &WordsIn,
                      const std::string &WordsOut, const std::string &FileName, int32_t Reel, int32_t ClipType);
  void DeleteClip(int32_t PageNo, int32_t ButtonNo, int32_t ClipNo);
  void DeleteButton(int32_t PageNo, int32_t ButtonNo);
  void DeletePage(int32_t PageNo);

  TMoviePageLinkList *GetPageMPLL(int32_t PageNo) const { return Tree->GetPage(PageNo); }
  TMoviePageLinkList *GetButtonMPLL(int32_t PageNo, int32_t ButtonNo) const {
    return Tree->GetButton(PageNo, ButtonNo);
  }
  int32_t ChildCountById(int32_t Id) const { return Tree->ChildCountById(Id); }
  int32_t GetNextId();
  bool IsEmpty();
  void SeekById(int32_t Id);

  std::unique_ptr<TMoviePageControl> Tree;

 private:
  void LoadTree();
  // Adds the node of the current row to the tree. The add and retitle
  // operations take their node fields from the row they wrote too, so the
  // tree holds what the table holds (texts cut to their fields and trimmed,
  // numbers as stored), as a reload would give.
  void AddCurrentRow();
  // WriteClipFields writes the clip fields of the current row but its
  // title; ReadClipFields reads them all, the title too, into the node.
  void WriteClipFields(const std::string &TimeIn, const std::string &TimeOut, const std::string &WordsIn,
                       const std::string &WordsOut, const std::string &FileName, int32_t Reel, int32_t ClipType);
  void ReadClipFields(TMoviePageLinkList *Node);
  void Close();
  // What, with Text or else the engine's text of its last error; the
  // engine's error is cleared.
  std::string TakeEngineError(const std::string &What, std::string Text = "");
  // SeekById, telling whether the row was found: a write or delete that
  // follows goes ahead only then, never into whatever row is current.
  bool SeekRow(int32_t Id);
  // Whether the row of every node of the chain can be found: the move and
  // delete operations change nothing, in tree or table, unless all can.
  bool RowsFound(TMoviePageLinkList *First);
  // Writes each node's Index into its row, along the chain.
  void RenumberRows(TMoviePageLinkList *First);
  // The number a new child of ParentId gets; -1 when ParentId is 0 or no
  // item of the tree.
  int32_t NextChildIndex(int32_t ParentId) const;
  int32_t AppendRow(int32_t ParentId, int32_t Index, int32_t Type, const std::string &Title);

  KESTREL_ENTRY(d4seekDouble);
  KESTREL_ENTRY(d4delete);
  KESTREL_ENTRY(f4assignLong);
  KESTREL_ENTRY(f4memoAssign);
  KESTREL_ENTRY(f4assignInt);
  KESTREL_ENTRY(f4int);
  // Optional: the text of the engine's last error, for the message of a
  // failed creation.
  KESTREL_ENTRY(code4errorText);

  bool OwnsEngine = false;
  EngineContext Context = nullptr;
  TableHandle Table = nullptr;
  DllHandle Dll = nullptr;
  std::string Path;

  FieldHandle FId = nullptr, FParentId = nullptr, FIndex = nullptr, FType = nullptr, FClipType = nullptr,
              FReel = nullptr, FTitle = nullptr, FTimeIn = nullptr, FTimeOut = nullptr, FWordsIn = nullptr,
              FWordsOut = nullptr, FFileName = nullptr;
  TagHandle TId = nullptr, TParentId = nullptr;
};

}  // namespace kestrel::db
