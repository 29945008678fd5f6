/*
 * Cleans or checks text before it goes into device commands, and builds the messages that name a
 * rule. Most cleaners rest on one test for control bytes and differ in what they do with a hit:
 * drop it, replace it, or refuse the whole name. For messages, NumberForMessages has to run before
 * DescribeEntry, which reads the numbers it stored; GeneratorLeftOut builds on DescribeEntry.
 * AppendGrowing stands apart and adds finished text to the output buffer.
 */
#include "translate/GeneratorText.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

#include "acl/ACLList.h"
#include "base/cpBuffer.h"
#include "base/cpString.h"
#include "base/cpStringArray.h"
#include "base/cpVis.h"
#include "base/cpsStrings.h"

namespace {

// Stored in mEntryNumber in place of a position. DescribeEntry must test for it before adding 1,
// since the sum would wrap to 0.
constexpr unsigned int kFromSublist = UINT32_MAX;

// Without the cast, a platform with signed char would see bytes from 0x80 up as negative and count
// them as control characters.
bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

template <typename Predicate>
void RemoveIf(std::string& text, Predicate drop) {
  text.erase(std::remove_if(text.begin(), text.end(), drop), text.end());
}

// The name as the message shows it: control and other invisible bytes encoded.
std::string Visible(const std::string& text) {
  // One byte can become four, as in a backslash and three octal digits, and strvisx ends its
  // output with a NUL; hence the size, cut back afterwards to the length returned.
  std::string out(4 * text.size() + 1, '\0');
  int length =
      cp::strvisx(&out[0], text.data(), text.size(), cp::VIS_CSTYLE | cp::VIS_OCTAL | cp::VIS_NL | cp::VIS_TAB);
  out.resize(length);
  return out;
}

}  // namespace

void RemoveControlCharacters(std::string& text) { RemoveIf(text, IsControl); }

void ReplaceControlCharacters(std::string& text, char replacement) {
  std::replace_if(text.begin(), text.end(), IsControl, replacement);
}

void RemoveNonNameCharacters(std::string& text) {
  RemoveIf(text, [](char c) { return IsControl(c) || cpIsWhitespace(c) || c == '?'; });
}

// False means a line could not be stored; the lines appended before it stay in the array.
bool RemarkLines(const char* text, unsigned int maxLength, cpStringArray& lines) {
  std::string rest(text ? text : "");
  for (;;) {
    size_t end = rest.find_first_of("\r\n");
    std::string line = rest.substr(0, end);
    RemoveIf(line, [](char c) { return IsControl(c) || c == '?'; });
    if (line.size() > maxLength) line.resize(maxLength);
    // Tested after the removal and the cut, so a line of only "?" or tabs counts as blank too.
    bool blank = line.find_first_not_of(' ') == std::string::npos;
    if (!blank && !lines.PushCopy(line)) return false;
    if (end == std::string::npos) return true;
    // For "a\r\n\r\nb" both breaks are skipped as pairs: "a" and "b" are appended, and the empty
    // line between them is dropped.
    end += rest.compare(end, 2, "\r\n") == 0 ? 2 : 1;
    rest.erase(0, end);
  }
}

bool CheckCommandName(const char* what, const std::string& name, unsigned int maxLength, bool allowEmpty,
                      std::string& message) {
  if (name.empty() && !allowEmpty) {
    message = std::string("The ") + what + " is empty.";
    return false;
  }
  if (name.size() > maxLength) {
    message = std::string("The ") + what + " \"" + Visible(name) + "\" is longer than " + std::to_string(maxLength) +
              " characters.";
    return false;
  }
  // Bytes from 0x80 up are refused whether char is signed (negative, so below the blank) or
  // unsigned (above 0x7F).
  auto bad = [](char c) { return c <= ' ' || c >= 0x7F || c == '"' || c == '?'; };
  if (std::any_of(name.begin(), name.end(), bad)) {
    message = std::string("The ") + what + " \"" + Visible(name) +
              "\" holds a character that a device command cannot take (blank, control character, '\"' or '?').";
    return false;
  }
  return true;
}

std::string IptablesCommentLine(const char* notes) {
  std::string line = std::string("# ") + notes;
  // The line end is added after this step, which would otherwise turn it into a blank.
  ReplaceControlCharacters(line, ' ');
  return line + "\n";
}

namespace junos {

// Every '/' in a run of slashes and stars that holds a star becomes a star:
// no "/*" or "*/" is left, and, unlike replacing the markers, none can be
// made anew ("*//" would become "**/"). One pass over the text.
std::string CommentText(const std::string& text) {
  std::string out = text;
  for (size_t start = 0; start < out.size();) {
    size_t end = out.find_first_not_of("/*", start);
    if (end == std::string::npos) end = out.size();
    auto run = out.begin() + static_cast<std::ptrdiff_t>(start), runEnd = out.begin() + static_cast<std::ptrdiff_t>(end);
    if (std::find(run, runEnd, '*') != runEnd) std::fill(run, runEnd, '*');
    // An empty run means an ordinary character at start; stepping over it keeps the loop moving.
    start = end == start ? end + 1 : end;
  }
  return out;
}

std::string PrepareTermName(const std::string& name, size_t limit) {
  std::string out = name.substr(0, limit);
  for (char& c : out) {
    if (!isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_') c = '_';
  }
  return out;
}

std::string QuotedText(const std::string& text) {
  std::string body = text;
  ReplaceControlCharacters(body, '_');
  std::string out = "\"";
  for (char c : body) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string ConfigName(const std::string& name) {
  bool safe = !name.empty();
  for (char c : name) safe = safe && (isalnum(static_cast<unsigned char>(c)) || strchr("-_./:", c) != nullptr);
  return safe ? name : QuotedText(name);
}

}  // namespace junos

void NumberForMessages(ACLList& list) {
  list.NumberList();
  for (uint32_t i = 0; i < list.Sublists().size(); ++i) {
    // Comes after NumberList, so that the marker is what remains in these entries.
    auto* sublist = static_cast<ACLList*>(list.Sublists().Get(i));
    for (ACLEntry* entry = sublist->GetList(); entry; entry = entry->Next()) entry->mEntryNumber = kFromSublist;
  }
}

std::string DescribeEntry(const ACLList& list, const ACLEntry& entry) {
  std::string text;
  list.PrintEntry(text, entry);
  RemoveControlCharacters(text);
  if (entry.mEntryNumber == kFromSublist) return "a rule of a sub-list (" + text + ")";
  return "entry " + std::to_string(entry.mEntryNumber + 1) + " (" + text + ")";
}

bool AppendGrowing(cpBuffer& out, const std::string& text) {
  uint32_t length = out.length();
  // Also keeps the sum below within 32 bits, so the later casts lose nothing.
  if (text.size() >= UINT32_MAX - length) return false;
  uint64_t needed = uint64_t{length} + text.size() + 1;
  if (needed > out.capacity()) {
    // With capacity 100, length 90 and 20 more characters, 111 bytes are needed and 200 are
    // requested.
    uint64_t grown = std::min<uint64_t>(std::max<uint64_t>(needed, 2 * uint64_t{out.capacity()}), UINT32_MAX - 1);
    if (!out.GrowTo(static_cast<uint32_t>(grown)) || !out.SetSize(length)) return false;
  }
  return out.append(text.data(), static_cast<uint32_t>(text.size()));
}

bool GeneratorFailure(std::string* message, const std::string& text) {
  if (message) *message = text;
  return false;
}

bool GeneratorLeftOut(std::string* message, const ACLList& list, const ACLEntry& entry, const std::string& why) {
  // Adds to the message, whereas GeneratorFailure overwrites it: a later failure replaces the
  // notes gathered so far.
  if (message) *message += "Left out " + DescribeEntry(list, entry) + ": " + why + ".\n";
  return true;
}
