#ifndef VANTREL_ACL_XMLTREEOUT_H
#define VANTREL_ACL_XMLTREEOUT_H

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/DOMSupport.h"

// Where the next element goes: an element of a DOM, or, in a text written as
// it is built, how deep the parent lies (the root is at depth 0).
struct XmlAt {
  DOMElement* element = nullptr;
  uint32_t depth = 0;
};

// A document built from the root down, each element complete before its next
// sibling starts: a DOM for callers that place it in a larger document, or a
// text for callers that only want the bytes, which then never holds the tree.
class XmlTextOut;

class XmlTreeOut {
 public:
  virtual ~XmlTreeOut() {}
  virtual XmlAt Add(const XmlAt& parent, const char* name) = 0;
  virtual void AddText(const XmlAt& parent, const char* name, std::string_view text) = 0;
  // The writer of a text, whose parts may be made apart; null for a DOM.
  virtual XmlTextOut* Text() { return nullptr; }
};

class DomTreeOut : public XmlTreeOut {
 public:
  explicit DomTreeOut(DOMSupport& dom) : mDom(dom) {}
  XmlAt Add(const XmlAt& parent, const char* name) override;
  void AddText(const XmlAt& parent, const char* name, std::string_view text) override;

 private:
  DOMSupport& mDom;
};

// Writes what the DOM serialiser writes for the same tree, pretty printed:
// one element a line, two spaces a level, a text element on one line. Texts
// of characters whose form the serialiser chooses by the locale or by an
// error handler (controls, bytes above 127) are not written: Finish then
// answers false and the caller writes the tree through the DOM instead.
class XmlTextOut : public XmlTreeOut {
 public:
  XmlTextOut(std::string& out, const char* rootName);
  // A part of inside's document made apart: it goes on inside the elements
  // open there, once their start tags are complete (after CloseInside).
  XmlTextOut(std::string& out, const XmlTextOut& inside);
  XmlAt Root() const { return XmlAt(); }
  XmlTextOut* Text() override { return this; }
  // Hands the text written so far to spill, and drops it, whenever some
  // kilobytes have gathered, so that a large document is never held whole;
  // spilling stops once spill fails or a text could not be written.
  void SpillTo(std::function<bool(const std::string&)> spill) { mSpill = std::move(spill); }
  XmlAt Add(const XmlAt& parent, const char* name) override;
  void AddText(const XmlAt& parent, const char* name, std::string_view text) override;
  // Closes every open element; false when a text could not be written.
  bool Finish();
  // Closes the elements below parent's children; false as Finish.
  bool CloseInside(const XmlAt& parent);
  // Adds a part made apart, inside parent, or marks the text as one that
  // could not be written when the part could not.
  void AddPart(const XmlAt& parent, const std::string& part, bool written);

 private:
  void KeepOpen(size_t count);
  void EndStartTag();
  void NewLine(size_t depth);
  bool AddPlainLine(const char* name, std::string_view text);
  bool AppendEscaped(std::string_view text);
  void Spill();

  std::string& mOut;
  std::vector<const char*> mOpen;  // the writer's element names, literals
  bool mStartTagOpen = false;      // the last start tag still lacks its '>'
  bool mFaithful = true;
  std::function<bool(const std::string&)> mSpill;
};

#endif
