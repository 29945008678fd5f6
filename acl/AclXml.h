#ifndef VANTREL_ACL_ACLXML_H
#define VANTREL_ACL_ACLXML_H

#include <cstdint>
#include <functional>
#include <string>

#include "acl/ImportRefusal.h"
#include "base/DOMSupport.h"
#include "base/cpNumberArray.h"
#include "base/cpStringArray.h"

class ACLEntry;
class ACLList;
class WSDLBuilder;
class XmlTextOut;
class XmlTreeOut;
struct XmlAt;

// The XML form of a list: an access-control-list document with the list, its
// sub-lists and its network and service objects. The writer serves exports,
// the xml tool and the web service (with paging and comparison notes); the
// reader is tolerant: it records one text per unknown element or bad value,
// drops only the entry concerned, and fails only when the text does not parse,
// holds no list, or holds an entry it cannot read that may deny traffic (an
// entry left out must never let through what the list stops).
class AclXml {
 public:
  static const char kDoctype[];  // the line written in front of a complete text

  AclXml() {}
  virtual ~AclXml() {}

  void SetPreserveIndexes(bool preserve) { mPreserveIndexes = preserve; }
  void SetCompareNotes(const cpNumberArray& notes) { mCompareNotes = notes; }
  void SetComparePreviousIndexes(const cpNumberArray& indexes) { mComparePreviousIndexes = indexes; }
  void SetMTime(long mtime) { mMTime = mtime; }
  const cpStringArray& ReadErrors() const { return mReadErrors; }
  // One text per entry of the last read that was dropped or lost an element,
  // "entry N of list NAME: " and what was wrong with it: a writer that must
  // keep every entry names them in its refusal.
  const cpStringArray& EntryErrors() const { return mEntryErrors; }
  // Whether the last read found a list and refused it for an entry that may
  // deny and could not be read.
  bool Refused() const { return !mRefusal.empty(); }

  // Writing. count < 0 writes every entry; offset entries are skipped first,
  // counting on across the lists in document order. The text is written as
  // the tree is walked, never held as a DOM, in the bytes the DOM's
  // serialiser gives.
  bool Write(std::string& out, const ACLList& list, int count, int offset);
  // The same text handed to write some kilobytes at a time as it is made. A
  // list whose texts only the DOM's serialiser can write is written again
  // through it, once restart has dropped what write was given. False when
  // write or restart fails, or the text cannot be made.
  bool Write(const std::function<bool(const std::string&)>& write, const std::function<bool()>& restart,
             const ACLList& list, int count, int offset);
  bool Write(DOMSupport& dom, DOMElement* parent, const ACLList& list, int count, int offset);

  // Reading. The list loses its entries; sub-lists and objects in the
  // document are appended to the list's own.
  bool Read(ACLList& list, const std::string& text);
  bool Read(ACLList& list, DOMSupport& dom) { return Read(list, dom, dom.GetRootElement()); }
  bool Read(ACLList& list, DOMSupport& dom, DOMElement* element);
  // Whether the document names its list: a comment that is not empty, at
  // the top or in its first list element. Read calls an unnamed list
  // "untitled".
  static bool NamesList(DOMElement* element);
  void ReadList(ACLList& list, DOMSupport& dom, DOMElement* listElement);
  void ReadNetwork(ACLList& list, DOMSupport& dom, DOMElement* listElement);
  void ReadService(ACLList& list, DOMSupport& dom, DOMElement* listElement);
  bool ReadEntry(ACLEntry& entry, DOMSupport& dom, DOMElement* entryElement);
  bool ReadNetworkEntry(ACLEntry& entry, DOMSupport& dom, DOMElement* entryElement);
  bool ReadServiceEntry(ACLEntry& entry, DOMSupport& dom, DOMElement* entryElement);
  void BadValue(const std::string& description, const std::string& value);
  void Unexpected(const std::string& name) { BadValue("Unexpected element", name); }

  // The seven schema types of the document for the web service's WSDL. Built
  // with the soap layer, which alone calls it.
  void OutputWSDLTypes(WSDLBuilder& builder, DOMElement* schema);

 private:
  typedef bool (AclXml::*EntryReader)(ACLEntry& entry, DOMSupport& dom, DOMElement* entryElement);
  void ReadEntries(ACLList& list, DOMSupport& dom, DOMElement* listElement, int type, EntryReader reader);
  bool ReadDocument(ACLList& list, DOMSupport& dom, DOMElement* element);
  void ReadListID(ACLList& list, DOMElement* element);
  void NoteEntryErrors(const ACLList& list, unsigned long entryNumber, uint32_t firstError);
  // The text through a DOM, for a list holding a text whose escaping only
  // the serialiser can tell.
  bool WriteThroughDom(std::string& out, const ACLList& list, int count, int offset);
  void WriteTree(XmlTreeOut& out, const XmlAt& parent, const ACLList& list, int count, int offset);
  void WriteList(XmlTreeOut& out, const XmlAt& listElement, const ACLList& list);
  // Every entry of a plain list, made in runs on several threads.
  void WriteEntriesApart(XmlTextOut& out, const XmlAt& listElement, const ACLList& list) const;
  void WriteObjects(XmlTreeOut& out, const XmlAt& parent, const ACLList& list, bool networks);
  void WriteOneEntry(XmlTreeOut& out, const XmlAt& listElement, const ACLList& list, const ACLEntry& entry,
                     int index) const;
  void WriteEntryHead(XmlTreeOut& out, const XmlAt& entryElement, const ACLList& list, const ACLEntry& entry,
                      int index) const;
  void WriteEntry(XmlTreeOut& out, const XmlAt& entryElement, const ACLList& list, const ACLEntry& entry) const;

  cpStringArray mReadErrors;
  cpStringArray mEntryErrors;
  ImportRefusal mRefusal;  // entries that may deny and could not be read
  int mMaxEntries = -1;
  int mSkipCount = 0;
  bool mPreserveIndexes = false;
  cpNumberArray mCompareNotes;
  cpNumberArray mComparePreviousIndexes;
  long mMTime = 0;
};

#endif
