#include "pages/lists/ListComparison.h"

#include <cstdlib>

#include "acl/ACLCompare.h"
#include "acl/ACLEntry.h"
#include "acl/ACLList.h"
#include "base/cpNumberArray.h"
#include "base/cpStringTable.h"
#include "web/CgiPage.h"
#include "web/FormFields.h"
#include "web/Pages.h"

namespace {

// A run keeps this many lines at each end once it is cut short.
constexpr int kRunEnds = 3;
constexpr int kLongestWholeRun = 2 * kRunEnds;

const char kFontEnd[] = "</FONT>";

Markup FontStart(int code) { return Markup("<FONT COLOR=\"#") + ChangeTypeColor(code) + "\">"; }

// The summary's codes, in the order of the key, with their key lines.
const struct {
  int code;
  const char* line;
} kKey[] = {
    {kChangeNew, "Blue lines have been added"},
    {kChangeDeleted, "Red lines were deleted"},
    {kChangeMoved, "Green lines have moved"},
    {kChangeDuplicate, "Purple lines are added copies"},
};

Markup Key() {
  Markup html("<div class='comparehelpinfo'><h3>Key</h3>\n");
  for (const auto& line : kKey) html += FontStart(line.code) + line.line + "<br/>" + kFontEnd;
  return html + "</div>\n<!--end compare key div-->";
}

// A cell of the summary in the colour of its row's change.
Markup SummaryCell(int code, const char* text) { return "<td>" + FontStart(code) + text + kFontEnd + "</td>"; }

Markup Summary(const cpStringTable& table) {
  Markup html(
      "<h3>SUMMARY</h3>\n<table><tr><th>Line Numbers Before</th><th>Change Type</th><th>Line Numbers After</th>"
      "</tr>\n");
  for (uint32_t row = 0; row < table.Height(); ++row) {
    int code = atoi(table.Get(1, row));
    html += "<tr>" + SummaryCell(code, table.Get(0, row)) + SummaryCell(code, ChangeTypeDesc(code)) +
            SummaryCell(code, table.Get(2, row)) + "</tr>";
  }
  return html;
}

// One side of the long report; label gives the text between a line's number
// and its rule.
template <typename Label>
Markup Side(ACLList& list, const cpNumberArray& codes, Label label) {
  ListPrinter printer;
  uint32_t index = 0;
  for (ACLEntry* entry = list.GetList(); entry != nullptr; entry = entry->Next(), ++index) {
    printer.SetType(index < codes.size() ? codes.Get(index) : kChangeNone);
    std::string rule;
    list.PrintEntry(rule, *entry);
    printer.AddEntryText(std::to_string(index + 1) + label(index) + rule);
  }
  printer.Finish();
  return printer.Joined();
}

}  // namespace

const char* ChangeTypeColor(int code) {
  switch (code) {
    case kChangeNew:
      return "0000FF";
    case kChangeDeleted:
      return "C70000";
    case kChangeMoved:
      return "008A0E";
    case kChangeDuplicate:
      return "D100D1";
    default:
      return "";
  }
}

void ListPrinter::SetType(int code) {
  if (code == mType) return;
  Finish();
  mRunLength = 0;
  mType = code;
}

void ListPrinter::AddEntryText(const std::string& text) {
  if (mRunLength == 0 && mType != kChangeNone) {
    mPieces.push_back(Markup("<FONT COLOR=\"#"));
    mPieces.push_back(Markup() + ChangeTypeColor(mType));
    mPieces.push_back(Markup("\">"));
  }
  mPieces.push_back(Markup() + text + "<br/>\n");
  ++mRunLength;
  // The pieces past the first three lines are the "..." line and the last
  // three lines: the oldest of those three gives way to each new line.
  const size_t fourthFromEnd = mPieces.size() - (kRunEnds + 1);
  if (mRunLength == kLongestWholeRun + 1) {
    mPieces[fourthFromEnd] = Markup("...<br/>\n");
  } else if (mRunLength > kLongestWholeRun + 1) {
    mPieces.erase(mPieces.begin() + static_cast<std::ptrdiff_t>(fourthFromEnd));
  }
}

void ListPrinter::Finish() {
  if (mRunLength != 0 && mType != kChangeNone) mPieces.push_back(Markup(kFontEnd));
}

Markup ListPrinter::Joined() const {
  Markup joined;
  for (const Markup& piece : mPieces) joined += piece;
  return joined;
}

Markup ListComparisonHtml(ACLList& before, ACLList& after) {
  Markup html = Key();
  cpStringTable table;
  table.SetWidth(3);
  cpNumberArray beforeCodes, afterCodes, partners;
  if (!Compare2(before, table, beforeCodes, afterCodes, partners, after)) return html;
  if (table.Height() == 0) return html + "The Lists are the same!";
  html += Summary(table);
  html += "</table><br/><h3>LONG REPORT</h3>\n<B>Before</B><br/>\n";
  html += Side(before, beforeCodes, [](uint32_t) { return std::string(": "); });
  html += "<br/><B>After</B><br/>\n";
  html += Side(after, afterCodes, [&partners](uint32_t index) {
    int partner = index < partners.size() ? partners.Get(index) : -1;
    return ":" + (partner < 0 ? std::string("N") : std::to_string(partner + 1)) + " ";
  });
  return html;
}

void PrintListComparison(Pages& page, ACLList& before, ACLList& after) {
  page.Output(ListComparisonHtml(before, after));
}
