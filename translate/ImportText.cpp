#include "translate/ImportText.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/cpBuffer.h"
#include "translate/CiscoLineIndex.h"
#include "translate/CiscoObjectGroups.h"
#include "translate/CiscoParser.h"
#include "translate/HugePages.h"
#include "translate/JunosConfigIndex.h"
#include "translate/JunosSetForm.h"

// The lines of a text cut in one copy of it: each line end becomes a NUL and
// the array's slots point into that copy, so a configuration of a million
// lines is cut with one allocation rather than a million. The slots are not
// the array's to free: they are let go before it ends, and the array is only
// ever handed out const, so no caller can free or replace one.
class ImportText::BlockLines : public cpStringArray {
 public:
  ~BlockLines() override {
    void** slots = Slots();
    for (uint32_t i = 0; i < size(); ++i) slots[i] = nullptr;
  }

  // The text up to its first NUL, as its C string reads, copied once and cut
  // where AddSplitLines cuts: "\r\n", a lone "\r" and "\n" each end a line.
  bool Cut(const char* text, size_t length) {
    mBlock.reset(static_cast<char*>(AllocateFill(length + 1)));
    char* block = mBlock.get();
    if (!block) return false;
    uint32_t feeds = 0;
    length = CopyCounting(block, text, length, feeds);
    block[length] = '\0';
    const uint32_t lines = mReturns ? CountLines(block) : feeds + 1;
    // The slots are counted first, so the array is one block, not a
    // series of copies each twice the last.
    if (!Reserve(lines)) return false;
    PrepareFill(Slots(), lines * sizeof(void*));
    return mReturns ? CutEachByte(block) : CutAtLineFeeds(block, block + length);
  }

  // Whether the text holds a carriage return.
  bool Returns() const { return mReturns; }

 private:
  // Copies the text up to its first NUL in pieces that stay in the cache
  // while each is searched for carriage returns and counted for line feeds:
  // a text of many megabytes is read from memory once, not once a search.
  // The searches are the library's vectorised ones, not a loop per byte.
  size_t CopyCounting(char* to, const char* from, size_t length, uint32_t& feeds) {
    constexpr size_t kPiece = 64u << 10;
    size_t copied = 0;
    while (from && copied < length) {
      size_t piece = std::min(kPiece, length - copied);
      const void* nul = memchr(from + copied, '\0', piece);
      if (nul) piece = static_cast<size_t>(static_cast<const char*>(nul) - (from + copied));
      memcpy(to + copied, from + copied, piece);
      mReturns = mReturns || memchr(to + copied, '\r', piece) != nullptr;
      feeds += CountLineFeeds(to + copied, to + copied + piece);
      copied += piece;
      if (nul) break;
    }
    return copied;
  }

  static uint32_t CountLines(const char* text) {
    uint32_t lines = 1;
    for (; *text; ++text) lines += *text == '\n' || (*text == '\r' && text[1] != '\n');
    return lines;
  }

  static uint32_t CountLineFeeds(const char* start, const char* end) {
    uint32_t feeds = 0;
    while (const void* feed = memchr(start, '\n', static_cast<size_t>(end - start))) {
      ++feeds;
      start = static_cast<const char*>(feed) + 1;
    }
    return feeds;
  }

  bool CutAtLineFeeds(char* start, char* end) {
    for (;;) {
      char* feed = static_cast<char*>(memchr(start, '\n', static_cast<size_t>(end - start)));
      if (!Push(start)) return false;
      if (!feed) return true;
      *feed = '\0';
      start = feed + 1;
    }
  }

  bool CutEachByte(char* at) {
    for (char* start = at;; ++at) {
      if (*at && *at != '\r' && *at != '\n') continue;
      if (!Push(start)) return false;
      if (!*at) return true;
      bool crlf = at[0] == '\r' && at[1] == '\n';
      *at = '\0';
      if (crlf) ++at;
      start = at + 1;
    }
  }

  struct Free {
    void operator()(char* block) const { free(block); }
  };
  std::unique_ptr<char, Free> mBlock;
  bool mReturns = false;
};

ImportText::ImportText() {}

ImportText::~ImportText() {}

void ImportText::Forget() {
  mBuffer = nullptr;
  mData = nullptr;
  mLength = 0;
  mLines.reset();
  mCisco.reset();
  mCiscoLines.reset();
  mGroups.reset();
  mJunos.reset();
}

void ImportText::Read(const cpBuffer& text) {
  Forget();
  mBuffer = &text;
  mData = text.data();
  mLength = text.length();
}

std::string_view ImportText::Whole() const {
  const char* text = mBuffer ? mBuffer->c_str() : nullptr;
  return text ? std::string_view(text, strnlen(text, mLength)) : std::string_view();
}

// The buffer ends in a NUL, so the search stops at the first line's end
// without measuring the whole text first.
std::string ImportText::FirstLine() const {
  const char* text = mBuffer ? mBuffer->c_str() : "";
  return std::string(text, strcspn(text, "\r\n"));
}

const cpStringArray& ImportText::Lines() {
  static const cpStringArray kNone;
  if (!mLines && mBuffer) {
    std::unique_ptr<BlockLines> lines(new BlockLines);
    if (lines->Cut(mBuffer->c_str(), mLength)) mLines = std::move(lines);
  }
  return mLines ? *mLines : kNone;
}

bool ImportText::Holds(const cpBuffer& text) const {
  return mBuffer == &text && mData == text.data() && mLength == text.length();
}

const CiscoLineIndex& ImportText::Cisco() {
  if (mCisco) return *mCisco;
  const cpStringArray* lines = &Lines();
  // Only a text with carriage returns can hold the doubled one to mend.
  if (mLines && mLines->Returns() && strstr(mBuffer->c_str(), "\r\r\n")) {
    mCiscoLines.reset(new cpStringArray);
    SplitCiscoLines(*mCiscoLines, mBuffer->c_str());
    lines = mCiscoLines.get();
  }
  mCisco.reset(new CiscoLineIndex(*lines));
  return *mCisco;
}

const ObjectGroupIndex& ImportText::Groups() {
  if (!mGroups) mGroups.reset(new ObjectGroupIndex(Lines()));
  return *mGroups;
}

const JunosConfigIndex& ImportText::Junos() {
  if (mJunos) return *mJunos;
  // A configuration shown as "set" commands is read as the hierarchy they build.
  if (junos::IsSetForm(Whole())) {
    mJunos.reset(new JunosConfigIndex(junos::SetFormToBlocks(Lines())));
  } else {
    mJunos.reset(new JunosConfigIndex(JunosConfigIndex::ReadInPlace(), Whole()));
  }
  return *mJunos;
}

void ImportText::ForgetJunos() { mJunos.reset(); }

namespace {

// The length of the valid UTF-8 sequence of two to four bytes at text (at
// most left bytes), or 0: overlong forms, surrogates and code points above
// U+10FFFF are not valid.
size_t SequenceLength(const unsigned char* text, size_t left) {
  const unsigned char lead = text[0];
  size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                  : lead >= 0xE0 && lead <= 0xEF ? 3
                  : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                 : 0;
  if (length == 0 || length > left) return 0;
  for (size_t i = 1; i < length; ++i)
    if ((text[i] & 0xC0) != 0x80) return 0;
  const unsigned char second = text[1];
  if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
      (lead == 0xF4 && second > 0x8F))
    return 0;
  // C1 control characters (U+0080 to U+009F) are control characters too.
  if (lead == 0xC2 && second <= 0x9F) return 0;
  return length;
}

}  // namespace

void BlankControlCharacters(std::string& text) {
  auto* bytes = reinterpret_cast<unsigned char*>(&text[0]);
  for (size_t at = 0; at < text.size();) {
    if (bytes[at] >= 0x20 && bytes[at] < 0x7F) {
      ++at;
    } else if (size_t length = SequenceLength(bytes + at, text.size() - at)) {
      at += length;
    } else {
      bytes[at++] = ' ';
    }
  }
}
