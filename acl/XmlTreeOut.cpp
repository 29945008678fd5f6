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
  for (char c : text) {
    switch (c) {
      case '&':
        mOut += "&amp;";
        break;
      case '<':
        mOut += "&lt;";
        break;
      case '>':
        mOut += "&gt;";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) return false;
        mOut += c;
    }
  }
  return true;
}
