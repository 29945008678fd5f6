#ifndef VANTREL_TRANSLATE_IMPORTTEXT_H
#define VANTREL_TRANSLATE_IMPORTTEXT_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/cpStringArray.h"

class CiscoLineIndex;
class cpBuffer;
class JunosConfigIndex;
class LineBlock;
class ObjectGroupIndex;

// A text to import, cut into lines once, at the first reader that asks for
// them: the scan and every import after it read the same lines, so
// importing all lists of a configuration costs one pass over the text, not
// one per list, and a JUNOS configuration, read as blocks, is never cut into
// lines. The text itself stays the caller's; this keeps where it lies and
// its length to know it again.
class ImportText {
 public:
  ImportText();
  ~ImportText();

  // Forgets the previous text and takes this one; nothing of it is read yet.
  void Read(const cpBuffer& text);
  void Forget();
  // Whether text is the buffer last read, unmoved and of the same length.
  bool Holds(const cpBuffer& text) const;

  // The text up to its first NUL, where it lies.
  std::string_view Whole() const;
  // The first line, as Lines() would cut it.
  std::string FirstLine() const;
  // The lines; none when they cannot be cut (no memory), which a later
  // call tries again.
  const cpStringArray& Lines();
  // Whether the lines have been cut.
  bool HasLines() const { return mLines != nullptr; }
  // The lines as the Cisco reader cuts them (there "\r\r\n" ends one line,
  // not two), indexed for its lists; built at the first use.
  const CiscoLineIndex& Cisco();
  // The Cisco object groups of the lines, indexed at the first use.
  const ObjectGroupIndex& Groups();
  // The JUNOS configuration indexed for its filters, built at the first use;
  // it may read the text where it lies, so the text must stay as read.
  const JunosConfigIndex& Junos();
  // Lets the JUNOS index go, for a text found to be no JUNOS configuration.
  void ForgetJunos();

 private:
  const cpBuffer* mBuffer = nullptr;
  const void* mData = nullptr;
  uint32_t mLength = 0;
  std::unique_ptr<LineBlock> mLines;
  std::unique_ptr<cpStringArray> mCiscoLines;  // only when they differ from mLines
  std::unique_ptr<CiscoLineIndex> mCisco;
  std::unique_ptr<ObjectGroupIndex> mGroups;
  std::unique_ptr<JunosConfigIndex> mJunos;
};

// Remark text as an import stores it: letters in valid UTF-8 are kept, each
// control character (C0, DEL and C1) and each byte outside valid UTF-8 becomes
// a blank.
void BlankControlCharacters(std::string& text);

#endif
