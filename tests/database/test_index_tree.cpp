// The in-memory movie index tree: placement by Index (ties included),
// parents found by id, moves, deletes and ownership.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uTIndex.h"

using kestrel::db::EMovieIndexError;
using kestrel::db::TMoviePageControl;
using kestrel::db::TMoviePageLinkList;

namespace {

void AddItem(TMoviePageControl &t, int id, int parent, int index, int type, const std::string &title = "") {
  t.Add(id, parent, index, type, 0, 0, title.empty() ? "n" + std::to_string(id) : title, "", "", "", "", "");
}

// Ids along a chain, with each node's Index checked to equal its position.
std::vector<int> Chain(const TMoviePageLinkList *first, bool checkNumbers = true) {
  std::vector<int> ids;
  int k = 1;
  for (auto *n = first; n; n = n->Next, ++k) {
    ids.push_back(n->Id);
    if (checkNumbers) {
      EXPECT_EQ(n->Index, k) << "node " << n->Id;
    }
  }
  return ids;
}

TEST(MovieTree, PagesAddedOutOfOrderAreChainedByIndex) {
  TMoviePageControl t;
  AddItem(t, 3, 0, 3, 0);
  AddItem(t, 1, 0, 1, 0);
  AddItem(t, 2, 0, 2, 0);
  EXPECT_EQ(Chain(t.FirstPage), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(t.PageCount(), 3);
  EXPECT_EQ(t.ChildCountById(0), 3);
}

TEST(MovieTree, EqualIndexTiesFallAsTheChainRuleSays) {
  // Equal to the first node's Index: right after the first node.
  TMoviePageControl a;
  AddItem(a, 1, 0, 1, 0);
  AddItem(a, 2, 0, 2, 0);
  AddItem(a, 9, 0, 1, 0);
  EXPECT_EQ(Chain(a.FirstPage, false), (std::vector<int>{1, 9, 2}));

  // Equal to a later node's Index: right before it, and before every later
  // node of that Index.
  TMoviePageControl b;
  AddItem(b, 1, 0, 1, 0);
  AddItem(b, 2, 0, 2, 0);
  AddItem(b, 3, 0, 3, 0);
  AddItem(b, 9, 0, 2, 0);
  AddItem(b, 8, 0, 2, 0);
  EXPECT_EQ(Chain(b.FirstPage, false), (std::vector<int>{1, 8, 9, 2, 3}));

  // Larger than all: at the end; smaller than the first: at the front.
  TMoviePageControl c;
  AddItem(c, 1, 0, 5, 0);
  AddItem(c, 2, 0, 7, 0);
  AddItem(c, 3, 0, 2, 0);
  AddItem(c, 4, 0, 6, 0);
  EXPECT_EQ(Chain(c.FirstPage, false), (std::vector<int>{3, 1, 4, 2}));
}

TEST(MovieTree, FirstNodeIsAPageWhateverItsTypeAndParentsAreFoundById) {
  TMoviePageControl t;
  AddItem(t, 7, 99, 1, 2);  // a clip, first: becomes the first page
  AddItem(t, 8, 7, 1, 1);   // a button under that clip
  AddItem(t, 1, 0, 2, 0);   // a page
  EXPECT_EQ(t.PageCount(), 2);
  EXPECT_EQ(Chain(t.FirstPage), (std::vector<int>{7, 1}));
  EXPECT_EQ(t.ButtonCount(1), 1);
  EXPECT_EQ(t.GetButton(1, 1)->Id, 8);
}

TEST(MovieTree, ClipFieldsOnlyOnClips) {
  TMoviePageControl t;
  t.Add(1, 0, 1, 0, 257, 3, "Page", "file", "in", "out", "wi", "wo");
  t.Add(2, 1, 1, 1, 257, 3, "Button", "file", "in", "out", "wi", "wo");
  t.Add(3, 2, 1, 2, 257, 3, "Clip", "file", "in", "out", "wi", "wo");
  for (auto *n : {t.GetPage(1), t.GetButton(1, 1)}) {
    EXPECT_EQ(n->ClipType, 0);
    EXPECT_EQ(n->Reel, 0);
    EXPECT_EQ(n->FileName, "");
    EXPECT_EQ(n->TimeIn, "");
  }
  auto *clip = t.GetClip(1, 1, 1);
  EXPECT_EQ(clip->ClipType, 257);
  EXPECT_EQ(clip->Reel, 3);
  EXPECT_EQ(clip->FileName, "file");
  EXPECT_EQ(clip->WordsOut, "wo");
}

TEST(MovieTree, MissingOrSelfParentFailsAndTheNodeStaysOwned) {
  TMoviePageControl t;
  AddItem(t, 1, 0, 1, 0);
  EXPECT_THROW(AddItem(t, 5, 42, 1, 1), EMovieIndexError);
  EXPECT_THROW(AddItem(t, 6, 6, 1, 1), EMovieIndexError);
  EXPECT_EQ(t.Nodes.size(), 3u);
  EXPECT_EQ(t.ButtonCount(1), 0);
  EXPECT_THROW(t.ChildCountById(77), EMovieIndexError);
  EXPECT_THROW(t.RemoveNode(77), EMovieIndexError);
}

TEST(MovieTree, MovesRenumberTheChain) {
  struct Case {
    int newIndex, oldIndex;
    std::vector<int> order;  // old numbers, in their new order
  } cases[] = {
      {2, 4, {1, 4, 2, 3, 5}},
      {4, 2, {1, 3, 4, 2, 5}},
      {1, 3, {3, 1, 2, 4, 5}},
      {5, 1, {2, 3, 4, 5, 1}},
      {3, 3, {1, 2, 3, 4, 5}},
      {0, 3, {1, 2, 3, 4, 5}},  // out of range: nothing moves
      {3, 6, {1, 2, 3, 4, 5}},
  };
  for (const auto &c : cases) {
    TMoviePageControl t;
    for (int i = 1; i <= 5; ++i) AddItem(t, i, 0, i, 0);
    t.MovePage(c.newIndex, c.oldIndex);
    EXPECT_EQ(Chain(t.FirstPage), c.order) << "MovePage(" << c.newIndex << ", " << c.oldIndex << ")";
  }
}

TEST(MovieTree, MovesInAChainWithGapsOrRepeatsStayInsideTheTree) {
  // A stored table may number siblings 1, 2, 5 or 1, 1, 3: a move to or from
  // a number no node carries changes nothing.
  struct Case {
    std::vector<int> indexes;
    int newIndex, oldIndex;
    std::vector<int> order;  // ids after the move
  } cases[] = {
      {{1, 2, 5}, 1, 3, {1, 2, 3}},
      {{1, 2, 5}, 3, 1, {1, 2, 3}},
      {{1, 1, 3}, 1, 2, {1, 2, 3}},
      {{1, 2, 5}, 2, 1, {2, 1, 3}},
  };
  for (const auto &c : cases) {
    TMoviePageControl t;
    for (size_t i = 0; i < c.indexes.size(); ++i) AddItem(t, int(i) + 1, 0, c.indexes[i], 0);
    t.MovePage(c.newIndex, c.oldIndex);
    EXPECT_EQ(Chain(t.FirstPage, false), c.order) << "MovePage(" << c.newIndex << ", " << c.oldIndex << ")";
    EXPECT_EQ(t.PageCount(), 3);
  }
}

TEST(MovieTree, DeletesRenumberAndKeepOrphansOwned) {
  TMoviePageControl t;
  for (int i = 1; i <= 3; ++i) AddItem(t, i, 0, i, 0);
  AddItem(t, 10, 1, 1, 1);
  AddItem(t, 20, 10, 1, 2);
  t.DeleteClip(1, 1, 1);
  EXPECT_EQ(t.GetButton(1, 1)->FirstChild, nullptr);
  EXPECT_EQ(t.ClipCount(1, 1), 0);

  AddItem(t, 21, 10, 1, 2);
  t.DeletePage(1);
  EXPECT_EQ(t.PageCount(), 2);
  EXPECT_EQ(Chain(t.FirstPage), (std::vector<int>{2, 3}));
  // The button and clip below the deleted page stay owned by the tree.
  EXPECT_EQ(t.Nodes.size(), 4u);
  EXPECT_EQ(t.ChildCountById(10), 1);

  // Numbers outside the counts change nothing and lead nowhere.
  t.DeletePage(9);
  t.DeleteButton(1, 4);
  t.DeleteClip(0, 1, 1);
  EXPECT_EQ(t.PageCount(), 2);
  EXPECT_EQ(t.GetPage(0), nullptr);
  EXPECT_EQ(t.GetClip(7, 1, 1), nullptr);
  EXPECT_EQ(t.GetPageTitle(3), "");
  EXPECT_EQ(t.ClipCount(5, 5), 0);
}

TEST(MovieTree, RemoveNodeNeverLeavesALinkToAFreedNode) {
  TMoviePageControl t;
  AddItem(t, 1, 0, 1, 0);
  AddItem(t, 2, 0, 2, 0);
  AddItem(t, 3, 1, 1, 1);
  AddItem(t, 4, 0, 3, 0);
  t.RemoveNode(3);
  EXPECT_EQ(t.ButtonCount(1), 0);
  t.RemoveNode(2);
  EXPECT_EQ(Chain(t.FirstPage), (std::vector<int>{1, 4}));
  EXPECT_EQ(t.PageCount(), 2);
  EXPECT_EQ(t.GetPage(2)->Id, 4);
}

}  // namespace
