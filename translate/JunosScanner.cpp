#include "translate/JunosScanner.h"

#include <cstdlib>
#include <cstring>
#include <map>

#include "base/cpCompareWithFilter.h"
#include "base/cpFile.h"
#include "translate/JunosConfigIndex.h"
#include "translate/JunosStatements.h"

using namespace junos;

namespace {

const unsigned kScanDepth = 6;
const uint32_t kInterfaceColumns = 4;

bool HeaderMatches(const std::string& header, const char* pattern) {
  return cpCompareWithFilter(false, header.c_str(), pattern);
}

// Rows of the interface table, one per interface unit and family. A binding
// met again (a configuration group and the interface's own statement) fills
// in the filters it names; the walk meets the top level last, so the
// interface's own statements win, as they do on the device.
class InterfaceRows {
 public:
  explicit InterfaceRows(cpStringTable& table) : mTable(table) { mTable.SetWidth(kInterfaceColumns); }

  void AddInterfaces(const std::string& body) {
    Statements interfaces;
    SplitStatements(interfaces, body);
    for (const Statement& interface : interfaces) AddUnits(interface);
  }

 private:
  void AddUnits(const Statement& interface) {
    Statements units;
    SplitStatements(units, interface.body);
    for (const Statement& unit : units) {
      if (!HeaderMatches(unit.header, "unit *")) continue;
      int number = atoi(unit.header.c_str() + 5);
      std::string name = interface.header;
      if (number != 0) name += ":" + std::to_string(number);
      AddFamilies(name, unit.body);
    }
  }

  void AddFamilies(const std::string& name, const std::string& unitBody) {
    Statements families;
    SplitStatements(families, unitBody);
    for (const Statement& family : families) {
      if (family.header != "family inet" && family.header != "family inet6") continue;
      std::string input, output;
      ReadFilters(family.body, input, output);
      Add(name, input, output, family.header == "family inet" ? "0" : "1");
    }
  }

  static void ReadFilters(const std::string& familyBody, std::string& input, std::string& output) {
    Statements statements;
    SplitStatements(statements, familyBody);
    for (const Statement& statement : statements) {
      if (statement.header != "filter") continue;
      Statements bindings;
      SplitStatements(bindings, SemicolonsToBlocks(statement.body));
      for (const Statement& binding : bindings) {
        if (HeaderMatches(binding.header, "input *")) input = binding.header.substr(6);
        if (HeaderMatches(binding.header, "output *")) output = binding.header.substr(7);
      }
    }
  }

  void Add(const std::string& name, const std::string& input, const std::string& output, const char* family) {
    const std::string key = name + '\n' + family;
    auto known = mRows.find(key);
    if (known == mRows.end()) {
      mRows[key] = mTable.Height();
      mTable.PushCopy(name);
      mTable.PushCopy(input);
      mTable.PushCopy(output);
      mTable.PushCopy(family);
      return;
    }
    if (!input.empty()) mTable.assign(1, known->second, input.c_str());
    if (!output.empty()) mTable.assign(2, known->second, output.c_str());
  }

  cpStringTable& mTable;
  std::map<std::string, uint32_t> mRows;
};

// Blocks are entered where they stand in the protected text: only the
// interfaces' block, which the table reads, is copied.
// rows is null when the table was not empty at the start and stays as it is.
void Walk(cpStringArray& filters, InterfaceRows* rows, const BlockEnds& blocks, const char* begin, const char* end,
          unsigned depth) {
  if (depth == 0) return;
  Statements statements;
  SplitStatements(statements, begin, end, false, &blocks);
  const Statement* interfaces = nullptr;
  for (const Statement& statement : statements) {
    const std::string& header = statement.header;
    if (HeaderMatches(header, "filter *")) {
      filters.PushCopy(header.substr(7));
    } else if (header == "firewall" || header == "family inet" || header == "family inet6") {
      Walk(filters, rows, blocks, statement.bodyBegin, statement.bodyEnd, depth - 1);
    } else if (header == "groups") {
      Statements groups;
      SplitStatements(groups, statement.bodyBegin, statement.bodyEnd, false, &blocks);
      for (const Statement& group : groups) Walk(filters, rows, blocks, group.bodyBegin, group.bodyEnd, depth - 1);
    } else if (header == "interfaces" && !interfaces) {
      interfaces = &statement;
    }
  }
  if (rows && interfaces) rows->AddInterfaces(BodyText(*interfaces));
}

// The filters and, when the table is empty at the start, the interface
// rows of a text whose comments are protected.
bool ScanProtected(cpStringArray& filters, cpStringArray& second, cpStringTable& table, std::string_view guarded,
                   const BlockEnds& blocks, unsigned depth) {
  const char* begin = guarded.data();
  const char* end = begin + guarded.size();
  if (table.empty()) {
    InterfaceRows rows(table);
    Walk(filters, &rows, blocks, begin, end, depth);
  } else {
    Walk(filters, nullptr, blocks, begin, end, depth);
  }
  return !filters.empty() || !second.empty() || !table.empty();
}

}  // namespace

// Without a single "{" the text has no block, so at most its last one-line
// statement could read as "filter ..."; without the word "filter", and
// without a "/*" comment that could join "fil" and "ter", not even that. The
// import tries this reader on every Cisco configuration, which is then
// refused without the copies a full reading makes.
bool JuniperMayHoldFilters(const char* text) {
  return text && (strchr(text, '{') || strstr(text, "filter") || strstr(text, "/*"));
}

bool JuniperScanAccessLists(cpStringArray& filters, cpStringArray& second, cpStringTable& table, const char* text,
                            unsigned depth) {
  if (depth == 0) return false;
  if (!JuniperMayHoldFilters(text)) return !filters.empty() || !second.empty() || !table.empty();
  const std::string guarded = ProtectComments(text);
  return ScanProtected(filters, second, table, guarded, BlockEnds(guarded.c_str(), guarded.c_str() + guarded.size()),
                       depth);
}

bool JuniperScanAccessLists(cpStringArray& filters, cpStringArray& second, cpStringTable& table,
                            const JunosConfigIndex& config) {
  return ScanProtected(filters, second, table, config.ProtectedText(), config.Blocks(), kScanDepth);
}

bool JuniperScanAccessLists(cpStringArray& filters, cpStringArray& second, cpStringTable& table, const char* text) {
  return JuniperScanAccessLists(filters, second, table, text, kScanDepth);
}

bool JuniperFileScanAccessLists(cpStringArray& filters, cpStringArray& second, cpStringTable& table,
                                const std::string& path) {
  std::string text;
  if (!cpReadTextFile(text, path)) return false;
  return JuniperScanAccessLists(filters, second, table, text.c_str());
}

void JuniperScanInterfaces(cpStringTable& table, const char* text) {
  table.clear();
  std::string body = ProtectComments(text ? text : "");
  InterfaceRows rows(table);
  if (SelectBlock(body, "interfaces")) rows.AddInterfaces(body);
}
