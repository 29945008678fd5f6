#include "acl/ACLListCSV.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "acl/ACLList.h"
#include "acl/ACLUnroll.h"
#include "acl/EntryRuns.h"
#include "acl/ImportRefusal.h"
#include "acl/acltext.h"
#include "base/ChunksInOrder.h"
#include "base/cpStringTable.h"
#include "base/cpsStrings.h"

namespace {

const char* const kHeader[] = {"Access",       "Protocol",      "Source Network", "Source Ports", "Target Network",
                               "Target Ports", "ICMP Options",  "Extra Options",  "Expiration",   "Notes"};

constexpr uint32_t kColumns = sizeof kHeader / sizeof kHeader[0];

constexpr unsigned int kMaxNamedErrors = 10;

// The line cut at every ",", each piece without surrounding white space.
bool SplitTrimmed(cpStringArray& pieces, const char* line) {
  if (!pieces.AddSplit(line, ",")) return false;
  pieces.StripLeadingSpace();
  pieces.StripTrailingSpace();
  return true;
}

// A row that permits; any other that cannot be read would, left out, let
// through what it stops.
bool IsPermitRow(const cpStringArray& cells) {
  ACLAccessType access = ACLDeny;
  return ACLTextToAccessType(cells.SafeGet(0), access) && access == ACLPermit;
}

std::string JoinedRow(const cpStringArray& cells) {
  std::string text;
  cells.Join(text, ",");
  return text;
}

void AddHeader(cpStringTable& out) {
  for (const char* cell : kHeader) out.PushCopy(cell);
  out.SetWidth(out.size());
}

// The columns hold only literal addresses and ports, so references are
// unrolled on a copy first. A reference that could not be unrolled (a
// sub-list cycle) would come out as its empty fields, a sub-list reference as
// permit any to any, so such a rule is left out.
void UnrollForColumns(ACLList& plain) {
  UnrollSublists(plain, true);
  UnrollNetworks(plain, false, false);
  UnrollServices(plain, false, false, false);
}

// Rows are made a chunk at a time on several threads (a large list's rows
// are most of an export's time) and written in their order.
constexpr size_t kRowsPerChunk = 1024;

void AppendRows(std::string& text, const ACLEntry* first, const ACLEntry* end) {
  cpStringTable row;
  std::string line;
  for (const ACLEntry* e = first; e != end; e = e->Next()) {
    if (e->UsesDependent()) continue;
    row.clear();
    e->Export(row);
    row.SetWidth(row.size());
    row.ToCSV(line);
    text += line;
  }
}

// The header goes out with the first chunk.
bool WriteRows(const ACLList& plain, const std::string& header, const std::function<bool(const std::string&)>& write) {
  const std::vector<EntryRun> runs = CutIntoRuns(plain, kRowsPerChunk);
  if (runs.empty()) return write(header);
  auto make = [&runs, &header](size_t chunk, std::string& text) {
    if (chunk == 0) text = header;
    AppendRows(text, runs[chunk].first, runs[chunk].end);
    return true;
  };
  return WriteChunksInOrder(runs.size(), make, [&write](const std::string& text) { return text.empty() || write(text); });
}

// The rows of a text and the cells of its longest row.
struct CSVShape {
  unsigned long rows = 0;
  uint32_t width = 1;
};

CSVShape ShapeOf(const char* text) {
  CSVShape shape;
  cpStringTable::ForEachCSVRow(text, true, [&shape](cpStringArray& row) {
    ++shape.rows;
    shape.width = row.size() > shape.width ? row.size() : shape.width;
    return true;
  });
  return shape;
}

// Every row of a written list ends with a line end: a text that ends inside
// its last row was cut short there, unless that row holds every field. Its
// fields are its cells and, after a closing ",", the empty one not read.
bool EndsCutShort(const char* text, const cpStringArray& lastRow, uint32_t fields) {
  const size_t length = strlen(text);
  if (length == 0 || text[length - 1] == '\n' || text[length - 1] == '\r') return false;
  return lastRow.size() + (text[length - 1] == ',' ? 1 : 0) < fields;
}

}  // namespace

void ConvertACLToTable(cpStringTable& out, const ACLList& list) {
  AddHeader(out);
  ACLList plain(list);
  UnrollForColumns(plain);
  for (const ACLEntry* e = plain.GetList(); e; e = e->Next()) {
    if (!e->UsesDependent()) e->Export(out);
  }
}

void ConvertACLToCSV(std::string& out, const ACLList& list) {
  out.clear();
  WriteACLAsCSV(list, [&out](const std::string& text) {
    out += text;
    return true;
  });
}

bool WriteACLAsCSV(const ACLList& list, const std::function<bool(const std::string&)>& write) {
  cpStringTable columns;
  AddHeader(columns);
  std::string header;
  columns.ToCSV(header);
  if (!UsesAnyDependent(list)) return WriteRows(list, header, write);
  ACLList plain(list);
  UnrollForColumns(plain);
  return WriteRows(plain, header, write);
}

bool DetectACLFromCSV(const cpStringArray& lines) {
  cpStringArray pieces;
  if (!SplitTrimmed(pieces, lines.empty() ? "" : lines.SafeGet(0))) return false;
  std::string joined;
  return pieces.Join(joined, ",") && joined.compare(0, 7, "Access,") == 0;
}

// Rows are read one at a time. A row shorter than the longest row of the text
// counts as padded with empty cells up to it (as in the text's table form),
// but never beyond the ten columns a rule reads, so one very long row cannot
// make every other row as wide. A last row cut short is not padded: its
// cells after the cut are lost, not empty, and the cell cut reads as another
// address, port or time. A header cut short is refused too: it would read
// as an empty list.
bool ConvertCSVToACL(ACLList& list, cpStringArray& messages, const char* text) {
  list.clear();
  const CSVShape shape = ShapeOf(text);
  const uint32_t padded = std::min<uint32_t>(shape.width, kColumns);
  bool allRead = true;
  ImportRefusal refusal;
  unsigned long rowNumber = 0;
  cpStringTable::ForEachCSVRow(text, true, [&](cpStringArray& cells) {
    unsigned long row = rowNumber++;
    const bool header = row == 0 && strcmp(cells.Get(0), "Access") == 0;
    const bool cutShort = row + 1 == shape.rows && EndsCutShort(text, cells, header ? kColumns : padded);
    if (header && !cutShort) return true;
    cells.Fill(padded);
    auto* entry = new ACLEntry;
    std::string error = "Missing fields";
    if (!cutShort && entry->Import(cells, error)) {
      list.Push(entry);
    } else {
      delete entry;
      messages.Construct("line %lu: %s", row, error.c_str());
      allRead = false;
      if (!header && !IsPermitRow(cells)) refusal.AddLine(row, JoinedRow(cells));
    }
    return true;
  });
  if (!refusal.empty()) {
    std::string refused = refusal.Text("\n");
    refused.pop_back();
    messages.PushCopy(refused);
  }
  return allRead;
}

bool ConvertCSVToNetwork(ACLList& list, cpStringArray& messages, const cpStringArray& lines) {
  list.clear();
  for (uint32_t i = 0; i < lines.size(); ++i) {
    cpStringArray pieces;
    if (!SplitTrimmed(pieces, lines.SafeGet(i))) return false;
    const char* network = pieces.SafeGet(0);
    if (!*network) continue;
    ACLEntry member;
    int prefix = 0;
    const bool excludes = pieces.size() > 2 && strcasecmp(pieces.SafeGet(2), "exclude") == 0;
    if (!ACLTextToAddressAndMask(network, member.mSource, prefix, true)) {
      // Left out, an exclusion would leave the network holding what it
      // excludes: the whole file is refused instead.
      if (excludes) {
        messages.Construct("Could not translate %s, which excludes addresses: the network is not imported", network);
        return false;
      }
      if (messages.size() >= kMaxNamedErrors) {
        messages.PushCopy("More errors... only listing first 10");
      } else {
        messages.Construct("Could not translate %s", network);
      }
      continue;
    }
    member.mSourceCIDR = static_cast<unsigned int>(prefix);
    if (pieces.size() > 1) member.SetNotes(pieces.SafeGet(1));
    if (excludes) member.mAccess = ACLExcept;
    list.Push(new ACLEntry(&member));
  }
  return true;
}
