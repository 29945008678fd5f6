#ifndef VANTREL_TRANSLATE_LINEWORDS_H
#define VANTREL_TRANSLATE_LINEWORDS_H

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The blank-separated words of one configuration line, consumed from the
// front as a reader takes them. The words live in one copy of the line, so
// cutting a line costs two allocations however many words it holds, and
// taking the first word costs nothing: a configuration of a million lines
// is read without a million times ten small strings.
class LineWords {
 public:
  LineWords() = default;
  explicit LineWords(const char* text) { Assign(text); }
  explicit LineWords(const std::string& text) { Assign(text.c_str()); }

  // Cuts another line, keeping the storage: a reader that holds one
  // LineWords for all its lines allocates only for its longest line.
  void Assign(const char* text) { Assign(text ? std::string_view(text) : std::string_view()); }
  // A line whose length the reader knows already, without a NUL inside.
  void Assign(std::string_view text);

  uint32_t size() const { return mCount - mFirst; }
  bool empty() const { return size() == 0; }
  // Null past the last word, "" from SafeGet.
  char* operator[](int i) { return Word(static_cast<uint32_t>(i)); }
  const char* operator[](int i) const { return const_cast<LineWords*>(this)->Word(static_cast<uint32_t>(i)); }
  const char* SafeGet(uint32_t i) const { return i < size() ? &mText[mStarts[mFirst + i]] : ""; }

  // Readers take words from the front far more often than from inside.
  void DeleteIndex(uint32_t i) {
    if (i == 0 && !empty()) {
      ++mFirst;
    } else if (i < size()) {
      uint32_t* const at = mStarts.data() + mFirst + i;
      std::copy(at + 1, mStarts.data() + mCount, at);
      --mCount;
    }
  }
  // The words left, sep between neighbours, replacing out.
  void Join(std::string& out, const char* sep) const;

 private:
  char* Word(uint32_t i) { return i < size() ? &mText[mStarts[mFirst + i]] : nullptr; }

  // Room for the starts of the most words a line of length can hold, one
  // character and a blank each: the cut writes them without a check per word.
  uint32_t* RoomForStarts(size_t length);

  std::string mText;              // the line with a NUL after every word, or for every blank
  std::vector<uint32_t> mStarts;  // where each word begins in mText: the first mCount
  uint32_t mCount = 0;
  uint32_t mFirst = 0;            // words before it were taken
};

// The first words of a line where they lie, blank-separated as LineWords cuts
// them, for a reader that looks at a few leading words of every line and
// needs no copy of it. Returns how many were found, at most `most`.
uint32_t LeadingWords(const char* line, std::string_view* words, uint32_t most);

#endif
