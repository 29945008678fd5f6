#include "acl/XmlTreeOut.h"

namespace {

const char kNoNs[] = "";
constexpr size_t kSpillAt = 1 << 16;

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
  // The characters between two that take an entity go on in one append: a
  // large list's export writes most of its bytes here.
  size_t plain = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    const auto c = static_cast<unsigned char>(text[at]);
    const char* entity = c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : nullptr;
    if (entity == nullptr) {
      if (c < 0x20 || c > 0x7e) return false;
      continue;
    }
    mOut.append(text.data() + plain, at - plain);
    mOut += entity;
    plain = at + 1;
  }
  mOut.append(text.data() + plain, text.size() - plain);
  return true;
}
