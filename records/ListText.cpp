#include "records/ListText.h"

#include <cstring>

#include "acl/ACLEntry.h"
#include "acl/ACLList.h"
#include "records/FieldText.h"

namespace {

struct TextRow {
  ListText kind;
  const char* what;
  size_t limit;
  bool characters;  // the limit counts characters rather than bytes
};

// The store's fields end with a NUL; the columns are varchar of this width.
const TextRow kTexts[] = {
    {ListText::kListName, "list name", kListNameCharacters, true},
    {ListText::kRuleNotes, "rule note", kNotesSize - 1, false},
    {ListText::kHistoryNote, "change note", 256, true},
    {ListText::kLogin, "login name", 64, true},
    {ListText::kImportFilename, "import file name", 250, false},
};

const TextRow& Row(ListText kind) {
  for (const TextRow& row : kTexts)
    if (row.kind == kind) return row;
  return kTexts[0];
}

// The length of the sequence a lead byte starts, 0 for a byte no sequence starts with.
size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The second byte's range narrows for the leads that could start an overlong
// form, a surrogate or a code point above U+10FFFF.
bool SecondByteFits(unsigned char lead, unsigned char second) {
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
  return second >= low && second <= high;
}

}  // namespace

size_t ListTextLimit(ListText kind) { return Row(kind).limit; }

const char* ListTextLimitUnit(ListText kind) { return Row(kind).characters ? "characters" : "bytes"; }

bool IsValidUtf8(const std::string& text) {
  const unsigned char* at = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = at + text.size();
  while (at < end) {
    size_t length = SequenceLength(*at);
    if (length == 0 || static_cast<size_t>(end - at) < length) return false;
    if (length > 1 && !SecondByteFits(at[0], at[1])) return false;
    for (size_t i = 2; i < length; ++i)
      if ((at[i] & 0xC0) != 0x80) return false;
    at += length;
  }
  return true;
}

Result CheckListText(ListText kind, const std::string& text) {
  const TextRow& row = Row(kind);
  std::string what = row.what;
  what[0] = static_cast<char>(what[0] - 'a' + 'A');
  if (text.find('\0') != std::string::npos) return Result::Refused(what + " holds a NUL character");
  if (!IsValidUtf8(text)) return Result::Refused(what + " is not valid UTF-8");
  size_t length = row.characters ? CharacterCount(text) : text.size();
  if (length <= row.limit) return Result::Ok();
  return Result::Refused(what + " is longer than " + std::to_string(row.limit) + " " + ListTextLimitUnit(kind));
}

Result SetRuleNotes(ACLEntry& entry, const std::string& notes) {
  Result checked = CheckListText(ListText::kRuleNotes, notes);
  if (checked.IsOk()) entry.SetNotes(notes);
  return checked;
}
