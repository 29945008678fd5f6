/*
 * Finds out how one rule list turned into another by matching runs of equal entries, and delivers
 * the result either as table rows with codes or as an HTML report. Both comparisons construct a
 * MatchingWalk, which does all its matching in the constructor and records events, use counts,
 * partners and moved flags. Deleted and Claim derive their answers from that record afterwards.
 * The record holds positions, so neither list may gain, lose or reorder entries while the walk's
 * results are being applied to it.
 */
#include "acl/ACLCompare.h"

#include <string>
#include <vector>

#include "acl/ACLList.h"
#include "base/cpBase64.h"
#include "base/cpBuffer.h"
#include "base/cpNumberArray.h"
#include "base/cpString.h"
#include "base/cpStringTable.h"

namespace {

const char* const kChangeTexts[] = {"None", "New", "Deleted", "Moved", "Duplicate Copy"};

// A stretch of matched, new, moved or deleted lines: 0-based starts in each
// list (-1 for a side without lines) and its length.
struct Stretch {
  ACLChange kind;
  int first;
  int second;
  unsigned int length;
};

// The matching walk shared by both comparisons: for each stretch of the
// second list, the longest equal run of the first list.
class MatchingWalk {
 public:
  MatchingWalk(ACLList& first, ACLList& second) {
    // The first list has to be numbered before Walk runs, because Walk uses mEntryNumber of a
    // match as an index into mUse. The suffix index has to exist by then too, as SubstringMatch
    // searches it.
    mFirstCount = static_cast<int>(first.NumberList());
    for (ACLEntry* e = second.GetList(); e; e = e->Next()) mSecond.push_back(e);
    second.NumberList();
    first.SubstringSort();
    mUse.assign(mFirstCount, 0);
    mPartner.assign(mSecond.size(), -1);
    mMoved.assign(mSecond.size(), false);
    Walk(first);
  }

  // In the order found: kChangeNone for each matched run (followed by the
  // kChangeMoved stretch it led to, if any) and kChangeNew stretches.
  const std::vector<Stretch>& Events() const { return mEvents; }

  // Joins neighbouring entries of the first list that no run used. With use counts 1, 0, 0, 1, 0
  // the result is one stretch at 1 of length 2 and another at 4 of length 1.
  std::vector<Stretch> Deleted() const {
    std::vector<Stretch> deleted;
    for (int i = 0; i < mFirstCount; ++i) {
      if (mUse[i] != 0) continue;
      if (!deleted.empty() && deleted.back().first + static_cast<int>(deleted.back().length) == i) {
        ++deleted.back().length;
      } else {
        deleted.push_back({kChangeDeleted, i, -1, 1});
      }
    }
    return deleted;
  }

  bool Used(int firstIndex) const { return mUse[firstIndex] != 0; }
  int Partner(size_t secondIndex) const { return mPartner[secondIndex]; }

  // The code of every second-list entry: the first entry to claim a partner
  // keeps it; later ones are copies.
  std::vector<int> Claim() const {
    // Claims are handed out in second-list order. If entries 0 and 2 both have partner 0, entry 0
    // gets its own code and entry 2 becomes a duplicate, whether or not it was flagged as moved.
    std::vector<bool> claimed(mFirstCount, false);
    std::vector<int> codes;
    for (size_t i = 0; i < mSecond.size(); ++i) {
      int partner = mPartner[i];
      if (partner < 0) {
        codes.push_back(kChangeNew);
      } else if (claimed[partner]) {
        codes.push_back(kChangeDuplicate);
      } else {
        claimed[partner] = true;
        codes.push_back(mMoved[i] ? kChangeMoved : kChangeNone);
      }
    }
    return codes;
  }

 private:
  // Goes through the second list from the front, each step consuming either a whole matched run or
  // a whole stretch without a match, so every entry falls into exactly one of them. Runs may reuse
  // first-list entries, which is how copies come about.
  void Walk(ACLList& first) {
    bool havePrevious = false;
    Stretch previous = {kChangeNone, 0, 0, 0};
    for (size_t cursor = 0; cursor < mSecond.size();) {
      unsigned int length = 0;
      ACLEntry* match = first.SubstringMatch(&length, mSecond[cursor]);
      if (!match || length == 0) {
        size_t end = cursor + 1;
        // Extends the new stretch up to the next entry that has a match. The length in n is not
        // kept, since the outer loop looks that entry up again as the start of a run.
        for (unsigned int n = 0; end < mSecond.size() && !first.SubstringMatch(&n, mSecond[end]); ++end) {
        }
        mEvents.push_back({kChangeNew, -1, static_cast<int>(cursor), static_cast<unsigned int>(end - cursor)});
        cursor = end;
        continue;
      }
      Stretch run = {kChangeNone, static_cast<int>(match->mEntryNumber), static_cast<int>(cursor), length};
      mEvents.push_back(run);
      // A run that starts in the first list before the previous one ended
      // there is out of order: the shorter of the two counts as moved.
      if (havePrevious && previous.first + static_cast<int>(previous.length) > run.first) {
        // For A B C D E against C D E A B, the first run is C D E at 2 with length 3. The next is
        // A B at 0, which lies before the previous end 5, and being shorter it is marked as moved.
        // On equal lengths the previous run is the one marked, so flags set earlier in the walk
        // are final only when it ends.
        Stretch moved = run.length < previous.length ? run : previous;
        moved.kind = kChangeMoved;
        for (unsigned int k = 0; k < moved.length; ++k) mMoved[moved.second + k] = true;
        mEvents.push_back(moved);
      }
      // The order test looks at the latest run only, even if that run was itself marked as moved.
      previous = run;
      havePrevious = true;
      for (unsigned int k = 0; k < length; ++k) {
        mPartner[cursor + k] = run.first + static_cast<int>(k);
        // A count above 1 means that several runs matched this entry; Deleted and Used only ask
        // whether it is 0.
        ++mUse[run.first + k];
      }
      cursor += length;
    }
  }

  int mFirstCount = 0;
  std::vector<ACLEntry*> mSecond;
  std::vector<int> mUse;
  std::vector<int> mPartner;
  std::vector<bool> mMoved;
  std::vector<Stretch> mEvents;
};

// "%d" for one line, "%d - %d" for several; empty for a side without lines.
std::string LineText(int start, unsigned int length) {
  if (start < 0) return "";
  if (length == 1) return cpString(start + 1);
  // Start 4 and length 3 give "5 - 7".
  return cpString::Create("%d - %d", start + 1, start + static_cast<int>(length));
}

// Pushes exactly three cells, matching the table width set in Compare2; a different number would
// shift all the rows after it.
bool AddRow(cpStringTable& table, const Stretch& s) {
  return table.PushCopy(LineText(s.first, s.length)) && table.PushCopy(cpString(s.kind)) &&
         table.PushCopy(LineText(s.second, s.length));
}

// Later copies of first-list entries, grouped while both sides run on.
std::vector<Stretch> DuplicateStretches(const MatchingWalk& walk, const std::vector<int>& codes) {
  std::vector<Stretch> rows;
  for (size_t i = 0; i < codes.size(); ++i) {
    if (codes[i] != kChangeDuplicate) continue;
    int partner = walk.Partner(i);
    if (!rows.empty()) {
      Stretch& last = rows.back();
      // The stretch grows only if this entry follows it directly in both lists. For A B against A
      // B A B, entries 2 and 3 have partners 0 and 1 and form one row; two copies of the same
      // entry in succession form two.
      if (last.second + static_cast<int>(last.length) == static_cast<int>(i) &&
          last.first + static_cast<int>(last.length) == partner) {
        ++last.length;
        continue;
      }
    }
    rows.push_back({kChangeDuplicate, partner, static_cast<int>(i), 1});
  }
  return rows;
}

}  // namespace

const char* ChangeTypeDesc(int code) {
  // The code indexes kChangeTexts, so it is first brought into the range 0 to 4.
  if (code < kChangeNone) code = kChangeNone;
  if (code > kChangeDuplicate) code = kChangeDuplicate;
  return kChangeTexts[code];
}

bool Compare2(ACLList& first, cpStringTable& table, cpNumberArray& firstCodes, cpNumberArray& secondCodes,
              cpNumberArray& partners, ACLList& second) {
  table.SetWidth(3);
  MatchingWalk walk(first, second);
  std::vector<Stretch> rows;
  // Rows are grouped by kind: new, deleted, moved, then duplicates. Matched runs get no row and
  // show only through the codes and partners.
  for (const Stretch& s : walk.Events()) {
    if (s.kind == kChangeNew) rows.push_back(s);
  }
  std::vector<Stretch> deleted = walk.Deleted();
  rows.insert(rows.end(), deleted.begin(), deleted.end());
  for (const Stretch& s : walk.Events()) {
    if (s.kind == kChangeMoved) rows.push_back(s);
  }
  unsigned int firstCount = first.CountList();
  for (unsigned int i = 0; i < firstCount; ++i) firstCodes.Push(walk.Used(static_cast<int>(i)) ? 0 : kChangeDeleted);
  std::vector<int> codes = walk.Claim();
  for (size_t i = 0; i < codes.size(); ++i) {
    secondCodes.Push(codes[i]);
    // A duplicate keeps the partner it was copied from; only new entries have -1.
    partners.Push(walk.Partner(i));
  }
  std::vector<Stretch> duplicates = DuplicateStretches(walk, codes);
  rows.insert(rows.end(), duplicates.begin(), duplicates.end());
  for (const Stretch& s : rows) AddRow(table, s);
  return true;
}

namespace {

const char kRed[] = "FF0000";     // only in list 1
const char kBlue[] = "0000FF";    // only in list 2
const char kGreen[] = "00aa11";   // possibly moved
const char kPurple[] = "FF00FF";  // copied more than once
const char kBreak[] = "<BR>\n";

// The HTML report, built piece by piece.
class CompareReport {
 public:
  void Add(const std::string& text) { mText += text; }
  void Break(int count = 1) {
    for (int i = 0; i < count; ++i) mText += kBreak;
  }
  // Adds the text as it is, so anything that comes from a rule or a caller has to go through
  // Escaped before it gets here. The break, if wanted, is placed inside the FONT element.
  void Coloured(const char* colour, const std::string& text, bool lineBreak) {
    mText += cpString::Create("<FONT COLOR=\"#%s\">", colour);
    mText += text;
    if (lineBreak) Break();
    mText += "</FONT>";
  }
  // Opens the HTML and BODY elements that LongReport closes, so the two are used together, and
  // neither in a brief report.
  void Head(const char* firstFile, const char* secondFile) {
    Add("<HTML>\n<HEAD>\n<TITLE>ACCESS LIST COMPARISON</TITLE>\n</HEAD><BODY BGCOLOR=FFFFFF TEXT=000000>");
    Add("<FONT SIZE=+2>ACCESS LIST COMPARISON</FONT>");
    Break(2);
    if (firstFile && secondFile) {
      Add("List 1 File is: " + Escaped(firstFile));
      Break();
      Add("List 2 File is: " + Escaped(secondFile));
      Break();
    }
    Break();
    Add("\n\n<B>*****************BRIEF SUMMARY**********************</B>");
    Break(2);
  }
  void Summary(const Stretch& s) {
    // Turns 0-based starts into line numbers. A side without lines has start -1 and yields 0 here,
    // which the branch for that kind does not print.
    int a = s.first + 1, b = s.second + 1, n = static_cast<int>(s.length);
    if (s.kind == kChangeNone) {
      Add(n == 1 ? cpString::Create("1 Matching Line --> List 1 Line %d --> List 2 Line %d \n", a, b)
                 : cpString::Create("%d Matching Lines --> List 1 Lines %d - %d --> List 2 Lines %d - %d\n", n, a,
                                    a + n - 1, b, b + n - 1));
      Break();
    } else if (s.kind == kChangeMoved) {
      Coloured(kGreen,
               n == 1 ? cpString::Create(
                            "List 1 Line %d may have been moved to a different location in list 2 Line %d\n", a, b)
                      : cpString::Create("%d List 1 Lines %d - %d may have been moved to a different location in "
                                         "list 2 Lines %d - %d\n",
                                         n, a, a + n - 1, b, b + n - 1),
               true);
    } else if (s.kind == kChangeNew) {
      Coloured(kBlue,
               n == 1 ? cpString::Create("Line %d is only in list 2\n", b)
                      : cpString::Create("%d Lines %d - %d are only in list 2\n", n, b, b + n - 1),
               true);
    } else {
      // Only deleted stretches are left for this branch, since the walk's events are matched,
      // moved or new.
      Coloured(kRed,
               n == 1 ? cpString::Create("Line %d from List 1 was not used in list 2\n", a)
                      : cpString::Create("%d Lines %d - %d from List 1 were not used in list 2\n", n, a, a + n - 1),
               true);
    }
  }
  // Escapes the printed rule but not the label, which the caller builds from numbers. A null
  // colour means plain text.
  void Entry(const ACLList& list, const ACLEntry& e, const std::string& label, const char* colour) {
    std::string text;
    list.PrintEntry(text, e);
    std::string line = label + Escaped(text.c_str());
    if (colour) {
      Coloured(colour, line, false);
    } else {
      Add(line);
    }
    Break();
  }
  bool Write(cpBuffer& out) const { return out.assign(mText.data(), static_cast<uint32_t>(mText.size())); }

 private:
  static std::string Escaped(const char* text) {
    std::string escaped = text;
    cpsEscapeTextForHtml(escaped);
    return escaped;
  }

  std::string mText;
};

// Both lists must be the ones the walk was made from, because entries are paired with its results
// purely by counting along. It expects Head to have been written before.
void LongReport(CompareReport& report, const MatchingWalk& walk, ACLList& first, ACLList& second) {
  report.Break();
  report.Add("\n\n<B>***************** LONG REPORT **********************</B>");
  report.Break(2);
  report.Add("<B>Input List 1</B>");
  report.Break();
  report.Coloured(kRed, "Red lines are found only in list 1\n", false);
  report.Break();
  int n = 0;
  for (const ACLEntry* e = first.GetList(); e; e = e->Next(), ++n) {
    report.Entry(first, *e, cpString::Create("%d: ", n + 1), walk.Used(n) ? nullptr : kRed);
  }
  report.Add("<BR><B>Input List 2</B><BR>");
  report.Coloured(kBlue, "Blue lines are found only in list 2<BR>\n", false);
  report.Coloured(kGreen, "Green lines may have been moved to a different location<BR>\n", false);
  report.Coloured(kPurple, "Purple lines may have been copied from list 1 more than once<BR>\n", false);
  std::vector<int> codes = walk.Claim();
  // Indexed by change code. Claim never returns kChangeDeleted, so that slot is only a placeholder
  // keeping the later ones in position.
  static const char* const kCodeColours[] = {nullptr, kBlue, nullptr, kGreen, kPurple};
  size_t i = 0;
  for (const ACLEntry* e = second.GetList(); e; e = e->Next(), ++i) {
    int line = static_cast<int>(i) + 1;
    // An unmatched entry is labelled like "7:N", a matched one like "7:3", where 3 is the line of
    // its partner in list 1.
    std::string label = codes[i] == kChangeNew ? cpString::Create("%d:N ", line)
                                               : cpString::Create("%d:%d ", line, walk.Partner(i) + 1);
    report.Entry(second, *e, label, kCodeColours[codes[i]]);
  }
  report.Add("</BODY>\n</HTML>");
}

}  // namespace

bool Compare(const ACLList& first, cpBuffer& out, ACLList& second, const char* firstFile, const char* secondFile,
             bool brief) {
  // The walk numbers the first list and builds its suffix index, which a const list does not
  // permit, so it works on a copy. If copying fails, out is left untouched.
  ACLList copy;
  if (!copy.CopyList(first)) return false;
  CompareReport report;
  if (!brief) report.Head(firstFile, secondFile);
  MatchingWalk walk(copy, second);
  // Events come out in walk order, so a moved stretch is reported right after the run that
  // revealed it, in addition to the matched line already written for it.
  for (const Stretch& s : walk.Events()) report.Summary(s);
  if (!brief) {
    for (const Stretch& s : walk.Deleted()) report.Summary(s);
    LongReport(report, walk, copy, second);
  }
  return report.Write(out);
}
