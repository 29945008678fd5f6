/*
 * Wraps POSIX extended expressions and uses them to rearrange personal names. A cpRegex compiles
 * its pattern once; Match returns a cpRegexMatch with its own copies of the text and the group
 * offsets, so it stays usable after the searched text is gone. AddSplit cuts a text by calling
 * Match on what remains, and cpsNormalizeName splits a name that way before testing its parts,
 * last one first, against a table of title patterns.
 */
#include "base/cpRegex.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/cpStringArray.h"
#include "base/cpsStrings.h"

namespace {
const int kGroupSlots = 40;
}

cpRegex::cpRegex(const char* pattern, bool caseInsensitive)
    : mSource(strdup(pattern ? pattern : "")), mCaseInsensitive(caseInsensitive), mValid(false) {
  int flags = REG_EXTENDED | (caseInsensitive ? REG_ICASE : 0);
  // regfree may be given only an expression that regcomp accepted, so the destructor relies on
  // this flag.
  mValid = mSource && regcomp(&mCompiled, mSource, flags) == 0;
}

cpRegex::~cpRegex() {
  if (mValid) regfree(&mCompiled);
  free(mSource);
}

// Answers other than a match (lack of memory among them) count as no match.
bool cpRegex::Matches(const char* text) const {
  return mValid && text && regexec(&mCompiled, text, 0, nullptr, 0) == 0;
}

cpRegexMatch* cpRegex::Match(const char* text) const {
  // regexec sets the slots beyond the pattern's own groups to -1, so Length() is 40 for every
  // match found here, however few groups the pattern has.
  regmatch_t groups[kGroupSlots];
  if (!mValid || !text || regexec(&mCompiled, text, kGroupSlots, groups, 0) != 0) return nullptr;
  return new cpRegexMatch(text, kGroupSlots, groups);
}

bool cpRegex::AddSplit(cpStringArray* array, const char* text) const {
  // An expression that did not compile would leave the text whole, unnoticed.
  if (!mValid) return false;
  if (!text) return true;
  uint32_t entry = array->size();
  for (const char* rest = text;;) {
    std::unique_ptr<cpRegexMatch> match(Match(rest));
    // An empty match would leave rest where it is and loop forever, so it ends the split as a
    // failure. Splitting "a, b" at "[, ]+" matches offsets 1 to 3 and stores "a"; the rest, "b",
    // has no match and becomes the last piece.
    bool stop = !match || match->End(0) == match->Begin(0);
    int piece = match ? match->Begin(0) : static_cast<int>(strlen(rest));
    if ((match && stop) || !array->PushCopyN(rest, piece)) {
      array->Trim(entry);
      return false;
    }
    if (stop) return true;
    rest += match->End(0);
  }
}

std::string cpRegex::Escape(const std::string& text) {
  static const char kSpecial[] = "().$[]^=+*:\\?{}|";
  std::string escaped;
  escaped.reserve(text.size() * 2);
  for (char c : text) {
    // strchr also finds the terminating NUL, so a NUL in the text has to be excluded first.
    if (c != '\0' && strchr(kSpecial, c)) escaped.push_back('\\');
    escaped.push_back(c);
  }
  return escaped;
}

cpRegexMatch::cpRegexMatch(const char* text, int count, const regmatch_t* groups)
    : mText(strdup(text ? text : "")), mCount(count > 0 ? count : 0), mGroups(nullptr) {
  if (mCount == 0) return;
  // If this allocation fails, mGroups stays null and InRange turns down every n.
  mGroups = static_cast<regmatch_t*>(malloc(sizeof(regmatch_t) * mCount));
  if (mGroups) memcpy(mGroups, groups, sizeof(regmatch_t) * mCount);
}

cpRegexMatch::~cpRegexMatch() {
  free(mGroups);
  free(mText);
}

char* cpRegexMatch::operator[](int n) const {
  if (!InRange(n) || !mText) return nullptr;
  if (mGroups[n].rm_so < 0) return cpsCopyN("", 0);
  return cpsCopyN(mText + mGroups[n].rm_so, mGroups[n].rm_eo - mGroups[n].rm_so);
}

int cpRegexMatch::Begin(int n) const { return InRange(n) ? mGroups[n].rm_so : -1; }

int cpRegexMatch::End(int n) const { return InRange(n) ? mGroups[n].rm_eo : -1; }

namespace {

struct TitlePattern {
  const char* pattern;
  const char* option;  // "i": without regard to case
};

// Rows without "i" depend on case: "VI" counts as a title, a family name "Vi" does not. The null
// pattern ends the table.
const TitlePattern kStdTitles[] = {
    {"^phd\\.?$", "i"}, {"^m\\.?d\\.?$", "i"}, {"^rev\\.?$", "i"}, {"^esq\\.?$", "i"},
    {"^jr\\.?$", "i"},  {"^sr\\.?$", "i"},       {"^[A-Z]+\\.[A-Z.]+$", nullptr},
    {"^[IVXC]+$", nullptr}, {"1st$", "i"},          {"2nd$", "i"},
    {"3rd$", "i"},        {"[04-9]thi", "i"},       {nullptr, nullptr},
};

bool IsTitle(const char* part) {
  // Compiled on the first call and kept for the life of the process, so later names reuse the
  // list.
  static const std::vector<std::unique_ptr<cpRegex>>* titles = [] {
    auto* list = new std::vector<std::unique_ptr<cpRegex>>;
    for (const TitlePattern* row = kStdTitles; row->pattern; ++row)
      list->emplace_back(new cpRegex(row->pattern, row->option != nullptr));
    return list;
  }();
  for (const auto& title : *titles)
    if (title->Matches(part)) return true;
  return false;
}

}  // namespace

char* cpsNormalizeName(const char* name) {
  if (!name) return nullptr;
  cpStringArray parts;
  if (!cpRegex("[, ]+", false).AddSplit(&parts, name)) return nullptr;
  // Signed, so that it can reach -1 when every part is a title. "Jane Mary Doe Jr. PhD" has five
  // parts; the index steps from 4 back to 2, and the result is "Doe, Jane Mary Jr., PhD".
  int family = static_cast<int>(parts.size()) - 1;
  while (family >= 0 && IsTitle(parts[family])) --family;
  if (parts.size() <= 1 || family < 0) return strdup(name);
  std::string given, titles;
  for (int i = 0; i < family; ++i) given += (i > 0 ? " " : "") + std::string(parts[i]);
  for (int i = family + 1; i < static_cast<int>(parts.size()); ++i)
    titles += (i == family + 1 ? " " : ", ") + std::string(parts[i]);
  return strdup((std::string(parts[family]) + ", " + given + titles).c_str());
}
