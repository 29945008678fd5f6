#include "acl/XmlTreeOut.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace {

const char kNoNs[] = "";
constexpr size_t kSpillAt = 1 << 16;

// What each byte of a text takes: itself, an entity, or a form the
// serialiser does not fix alone.
enum CharForm : unsigned char { kPlain, kEntity, kUnfixed };

constexpr std::array<CharForm, 256> MakeCharForms() {
  std::array<CharForm, 256> forms{};
  for (size_t c = 0; c < forms.size(); ++c) {
    forms[c] = c < 0x20 || c > 0x7e ? kUnfixed : c == '&' || c == '<' || c == '>' ? kEntity : kPlain;
  }
  return forms;
}

constexpr std::array<CharForm, 256> kCharForms = MakeCharForms();

CharForm FormOf(char c) { return kCharForms[static_cast<unsigned char>(c)]; }

// Whether any of eight bytes is not plain: below 0x20, above 0x7e, or one
// of '&', '<' and '>' (a byte of 0 after the exclusive or).
bool AnyNotPlain(uint64_t bytes) {
  constexpr uint64_t kOnes = 0x0101010101010101, kHighBits = 0x8080808080808080;
  const auto anyBelow = [](uint64_t word, uint64_t bound) { return (word - kOnes * bound) & ~word & kHighBits; };
  const uint64_t above = ((bytes + kOnes * (0x7f - 0x7e)) | bytes) & kHighBits;
  return (above | anyBelow(bytes, 0x20) | anyBelow(bytes ^ (kOnes * '&'), 1) | anyBelow(bytes ^ (kOnes * '<'), 1) |
          anyBelow(bytes ^ (kOnes * '>'), 1)) != 0;
}

// The length of text's start that goes out as it is, found eight bytes at a
// time: most texts of an export need no escape at all.
size_t PlainLength(std::string_view text) {
  size_t at = 0;
  for (uint64_t bytes = 0; at + sizeof bytes <= text.size(); at += sizeof bytes) {
    memcpy(&bytes, text.data() + at, sizeof bytes);
    if (AnyNotPlain(bytes)) break;
  }
  while (at < text.size() && FormOf(text[at]) == kPlain) ++at;
  return at;
}

}  // namespace

XmlAt DomTreeOut::Add(const XmlAt& parent, const char* name) {
  XmlAt at;
  at.element = mDom.AddElem(parent.element, name, kNoNs);
  return at;
}

void DomTreeOut::AddText(const XmlAt& parent, const char* name, std::string_view text) {
  mDom.AddTextElem(parent.element, name, std::string(text), kNoNs);
}

XmlTextOut::XmlTextOut(std::string& out, const char* rootName) : mOut(out) {
  mOut += '<';
  mOut += rootName;
  mOpen.push_back(rootName);
  mStartTagOpen = true;
}

XmlTextOut::XmlTextOut(std::string& out, const XmlTextOut& inside) : mOut(out), mOpen(inside.mOpen) {}

XmlAt XmlTextOut::Add(const XmlAt& parent, const char* name) {
  KeepOpen(parent.depth + 1);
  EndStartTag();
  NewLine(mOpen.size());
  mOut += '<';
  mOut += name;
  mOpen.push_back(name);
  mStartTagOpen = true;
  XmlAt at;
  at.depth = parent.depth + 1;
  Spill();
  return at;
}

void XmlTextOut::AddText(const XmlAt& parent, const char* name, std::string_view text) {
  KeepOpen(parent.depth + 1);
  EndStartTag();
  if (PlainLength(text) == text.size() && AddPlainLine(name, text)) {
    Spill();
    return;
  }
  NewLine(mOpen.size());
  mOut += '<';
  mOut += name;
  mOut += '>';
  if (!AppendEscaped(text)) mFaithful = false;
  mOut += "</";
  mOut += name;
  mOut += '>';
  Spill();
}

// The line of a text element whose text needs no escape, made apart and
// appended in one piece: a large list's export writes most of its lines here.
// False, with nothing written, for a line longer than a few hundred bytes.
bool XmlTextOut::AddPlainLine(const char* name, std::string_view text) {
  char line[512];
  const size_t indent = 2 * mOpen.size();
  const size_t nameLength = strlen(name);
  const size_t length = indent + text.size() + 2 * nameLength + 6;
  if (length > sizeof line) return false;
  char* at = line;
  *at++ = '\n';
  memset(at, ' ', indent);
  at += indent;
  *at++ = '<';
  memcpy(at, name, nameLength);
  at += nameLength;
  *at++ = '>';
  memcpy(at, text.data(), text.size());
  at += text.size();
  *at++ = '<';
  *at++ = '/';
  memcpy(at, name, nameLength);
  at += nameLength;
  *at = '>';
  mOut.append(line, length);
  return true;
}

void XmlTextOut::Spill() {
  if (!mSpill || mOut.size() < kSpillAt) return;
  if (!mFaithful || !mSpill(mOut)) {
    mSpill = nullptr;
    return;
  }
  mOut.clear();
}

bool XmlTextOut::Finish() {
  KeepOpen(0);
  return mFaithful;
}

bool XmlTextOut::CloseInside(const XmlAt& parent) {
  KeepOpen(parent.depth + 1);
  EndStartTag();
  return mFaithful;
}

void XmlTextOut::AddPart(const XmlAt& parent, const std::string& part, bool written) {
  CloseInside(parent);
  if (!written) mFaithful = false;
  mOut += part;
  Spill();
}

// Ends open elements, innermost first, until count are left; an element
// that got no child closes as an empty one.
void XmlTextOut::KeepOpen(size_t count) {
  while (mOpen.size() > count) {
    const char* name = mOpen.back();
    mOpen.pop_back();
    if (mStartTagOpen) {
      mOut += "/>";
      mStartTagOpen = false;
      continue;
    }
    NewLine(mOpen.size());
    mOut += "</";
    mOut += name;
    mOut += '>';
  }
}

void XmlTextOut::EndStartTag() {
  if (!mStartTagOpen) return;
  mOut += '>';
  mStartTagOpen = false;
}

// Every line but the first starts with its line end, so none follows the root.
void XmlTextOut::NewLine(size_t depth) {
  mOut += '\n';
  mOut.append(2 * depth, ' ');
}

// The serialiser's escapes for text content; false for a character whose
// form it does not fix alone.
bool XmlTextOut::AppendEscaped(std::string_view text) {
  // The characters between two that take an entity go on in one append.
  size_t plain = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    const CharForm form = FormOf(text[at]);
    if (form == kPlain) continue;
    if (form == kUnfixed) return false;
    mOut.append(text.data() + plain, at - plain);
    mOut += text[at] == '&' ? "&amp;" : text[at] == '<' ? "&lt;" : "&gt;";
    plain = at + 1;
  }
  mOut.append(text.data() + plain, text.size() - plain);
  return true;
}
