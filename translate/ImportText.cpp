#include "translate/ImportText.h"

#include <cstring>

#include "base/cpBuffer.h"
#include "translate/CiscoLineIndex.h"
#include "translate/CiscoObjectGroups.h"
#include "translate/CiscoParser.h"
#include "translate/JunosConfigIndex.h"
#include "translate/JunosSetForm.h"
#include "translate/LineBlock.h"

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
    std::unique_ptr<LineBlock> lines(new LineBlock);
    if (lines->Cut(mBuffer->c_str(), mLength, LineCutPlan::For(mLength))) mLines = std::move(lines);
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
  // Measured once: the text may be many megabytes.
  const std::string_view whole = Whole();
  // A configuration shown as "set" commands is read as the hierarchy they build.
  if (junos::IsSetForm(whole)) {
    mJunos.reset(new JunosConfigIndex(junos::SetFormToBlocks(Lines())));
  } else {
    mJunos.reset(new JunosConfigIndex(JunosConfigIndex::ReadInPlace(), whole));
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
