/*
 * Checks how rules move between an ACLList and an ACLClipboard by cut, copy, paste and delete.
 * Lists are written as comma-separated text: Fill turns the text into entries and Names turns the
 * entries back, so a row compares plain strings. Rules are selected by zero-based position. Each
 * row builds a fresh list and clipboard, so no row depends on another.
 */
#include "acl/ACLClipboard.h"

#include <gtest/gtest.h>

#include <string>

#include "base/cpNumberArray.h"

namespace {

// A list of rules named by their notes; a name ending in "x" is an Except rule.
void Fill(ACLList& list, const std::string& names) {
  size_t start = 0;
  while (start < names.size()) {
    size_t end = names.find(',', start);
    if (end == std::string::npos) end = names.size();
    std::string name = names.substr(start, end - start);
    auto* e = new ACLEntry;
    e->SetNotes(name);
    // back() needs a non-empty name, so the text must not start with a comma or hold two in a row;
    // an empty text never enters the loop.
    if (name.back() == 'x') e->mAccess = ACLExcept;
    list.Push(e);
    // After the last name this lands past the end and stops the loop: "A,Bx" gives 0, 2, then 5.
    start = end + 1;
  }
}

std::string Names(const ACLList& list) {
  std::string names;
  for (const ACLEntry* e = list.GetList(); e; e = e->Next()) names += (names.empty() ? "" : ",") + std::string(e->Notes());
  return names;
}

cpNumberArray Selection(std::initializer_list<int> numbers) {
  cpNumberArray selection;
  for (int n : numbers) selection.Push(n);
  return selection;
}

TEST(ACLClipboardTest, CutAndCopy) {
  struct Case {
    const char* what;
    const char* list;
    std::initializer_list<int> selected;
    bool cut;
    const char* listAfter;
    const char* clipboard;
  };
  // Positions count in the list before the cut: in "cut of several", 0 and 3 are A and C, and Ax
  // and Cx go with them.
  const Case cases[] = {
      {"cut takes the excepts behind", "A,B,Bx,C", {1}, true, "A,C", "B,Bx"},
      {"cut of an except alone", "A,B,Bx,Cx", {2}, true, "A,B,Cx", "Bx"},
      {"cut of an except and the one behind", "A,B,Bx,Cx", {2, 3}, true, "A,B", "Bx,Cx"},
      {"cut of several", "A,Ax,B,C,Cx,Cy", {0, 3}, true, "B,Cy", "A,Ax,C,Cx"},
      {"cut past the end", "A,B", {1, 7}, true, "A", "B"},
      {"empty cut", "A,B", {}, true, "A,B", ""},
      {"copy takes only the selected", "A,B,Bx,C", {1}, false, "A,B,Bx,C", "B"},
      {"copy of several", "A,B,Bx,C", {0, 2, 3}, false, "A,B,Bx,C", "A,Bx,C"},
      {"copy past the end", "A,B", {1, 5}, false, "A,B", "B"},
      {"empty copy", "A,B", {}, false, "A,B", ""},
  };
  for (const Case& c : cases) {
    ACLList list;
    Fill(list, c.list);
    ACLClipboard clipboard;
    // Old content shows that both calls replace the clipboard, even with an empty selection.
    Fill(clipboard, "old");
    if (c.cut) {
      clipboard.Cut(list, Selection(c.selected));
    } else {
      clipboard.Copy(list, Selection(c.selected));
    }
    EXPECT_EQ(c.listAfter, Names(list)) << c.what;
    EXPECT_EQ(c.clipboard, Names(clipboard)) << c.what;
    // Names walks from the head, so a stale tail after cutting the last rule would show only here.
    if (list.GetListTail()) {
      EXPECT_EQ(nullptr, list.GetListTail()->Next()) << c.what;
    }
  }
}

TEST(ACLClipboardTest, Paste) {
  struct Case {
    const char* what;
    const char* clipboard;
    int position;
    int inserted;
    const char* listAfter;
  };
  // An Except rule needs a rule before it, so "Bx,C" pasted at 0 inserts only C and returns 1.
  const Case cases[] = {
      {"at the start", "B,Bx,C", 0, 3, "B,Bx,C,P,Q"},
      {"leading excepts left out at the start", "Bx,C", 0, 1, "C,P,Q"},
      {"leading excepts kept inside", "Bx,C", 1, 2, "P,Bx,C,Q"},
      {"past the end appends", "B", 9, 1, "P,Q,B"},
      {"empty clipboard", "", 1, 0, "P,Q"},
  };
  for (const Case& c : cases) {
    ACLList list;
    Fill(list, "P,Q");
    ACLClipboard clipboard;
    Fill(clipboard, c.clipboard);
    EXPECT_EQ(c.inserted, clipboard.Paste(list, c.position)) << c.what;
    EXPECT_EQ(c.listAfter, Names(list)) << c.what;
    EXPECT_EQ(c.clipboard, Names(clipboard)) << c.what;
  }
}

TEST(ACLClipboardTest, PastedRulesAreCopies) {
  ACLList list;
  ACLClipboard clipboard;
  Fill(clipboard, "A");
  clipboard.Paste(list, 0);
  // A second paste would link the same entry twice if Paste did not copy.
  clipboard.Paste(list, 1);
  EXPECT_EQ("A,A", Names(list));
  EXPECT_NE(list.GetList(), clipboard.GetList());
  EXPECT_NE(list.GetList(), list.GetListTail());
}

TEST(ACLClipboardTest, DeleteLeavesTheClipboard) {
  ACLList list;
  Fill(list, "A,B,Bx,C");
  ACLClipboard clipboard;
  Fill(clipboard, "kept");
  ACLClipboard::Delete(list, Selection({1}));
  EXPECT_EQ("A,C", Names(list));
  EXPECT_EQ("kept", Names(clipboard));
}

}  // namespace
