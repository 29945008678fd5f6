#ifndef VANTREL_BASE_DOMSUPPORT_H
#define VANTREL_BASE_DOMSUPPORT_H

#include <string>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/util/XMLString.hpp>

#include "base/XmlShape.h"

using xercesc::DOMDocument;
using xercesc::DOMElement;
using xercesc::DOMNode;

// Collects the parser's and the serialiser's diagnostics.
class HxDOMErrHandler : public xercesc::DOMErrorHandler, public virtual xercesc::HandlerBase {
 public:
  ~HxDOMErrHandler() override {}
  bool handleError(const xercesc::DOMError& error) override;
  void warning(const xercesc::SAXParseException& e) override;
  void error(const xercesc::SAXParseException& e) override;
  void fatalError(const xercesc::SAXParseException& e) override;
  void resetErrors() override;

  bool HadError() const { return mHadError; }
  const std::string& Message() const { return mMessage; }
  // Records a refusal of our own (such as an oversized document) as an error.
  void Refuse(const std::string& message);

 private:
  void Append(const XMLCh* message, const char* separator);

  bool mHadError = false;
  bool mHadWarning = false;
  std::string mMessage;
};

// Owns a library string made from a byte string.
class XStr {
 public:
  explicit XStr(const char* text) : mText(xercesc::XMLString::transcode(text)) {}
  explicit XStr(const std::string& text) : XStr(text.c_str()) {}
  virtual ~XStr() { xercesc::XMLString::release(&mText); }
  XStr(const XStr&) = delete;
  XStr& operator=(const XStr&) = delete;
  const XMLCh* unicodeForm() const { return mText; }

 private:
  XMLCh* mText;
};

// Holds one XML document, parsed from memory or built element by element.
// Element pointers it hands out stay valid until the next Reset, CreateNew or
// Parse. Parsing never loads a DTD or resolves an external entity, limits entity
// expansion, and first measures the text against XmlLimits (by default
// kMaxDocumentBytes, 256 levels, no internal DTD subset): the text comes from
// uploads and web-service callers.
class DOMSupport {
 public:
  static const size_t kMaxDocumentBytes = 32 * 1024 * 1024;

  static bool InitializeLibrary();
  static void ShutdownLibrary();
  // Initialises the library unless this process already has: a process sets
  // it up when it first holds a document, so that the many that never do
  // (most pages, most commands) skip its start-up.
  static bool EnsureLibrary();

  DOMSupport() { EnsureLibrary(); }
  virtual ~DOMSupport() { Reset(); }
  DOMSupport(const DOMSupport&) = delete;
  DOMSupport& operator=(const DOMSupport&) = delete;

  void Reset();
  bool CreateNew(const std::string& ns, const std::string& rootName);
  bool Parse(const std::string& xml, bool printErrors);
  // As Parse, within the caller's bounds; with allowDoctype false the parser
  // itself refuses any document type declaration as well.
  bool Parse(const std::string& xml, bool printErrors, const XmlLimits& limits);
  // Why the last Parse refused the text before parsing; kNone otherwise.
  XmlShapeFault ShapeFault() const { return mShapeFault; }
  DOMElement* GetRootElement() const { return mRoot; }
  DOMDocument* GetDocument() const { return mDoc; }
  // The collector of the last Parse; null before any.
  const HxDOMErrHandler* ErrHandler() const { return mErrHandler; }

  DOMElement* AddElem(DOMElement* parent, const std::string& name, const std::string& ns);
  DOMElement* AddTextElem(DOMElement* parent, const std::string& name, const std::string& text,
                          const std::string& ns);
  void AddNodeText(DOMNode* node, const std::string& text);
  void SetAttribute(DOMElement* element, const std::string& name, const std::string& value);
  void SetAttribute(const std::string& name, const std::string& value) { SetAttribute(nullptr, name, value); }

  bool Serialize(std::string& out, DOMNode* node);
  bool ChildElementText(std::string& out, DOMElement* parent, const std::string& name,
                        const std::string& defaultText);

 private:
  bool ParseInto(const std::string& xml);

  HxDOMErrHandler* mErrHandler = nullptr;
  xercesc::XercesDOMParser* mParser = nullptr;
  DOMElement* mRoot = nullptr;
  DOMDocument* mDoc = nullptr;
  DOMElement* mCurrent = nullptr;
  bool mOwnsDoc = false;
  XmlShapeFault mShapeFault = XmlShapeFault::kNone;
};

DOMElement* NthElementByNameNS(DOMElement* e, const char* ns, const char* localName, unsigned n);
DOMElement* FirstElementByNameNS(DOMElement* e, const char* ns, const char* localName);
DOMElement* LastElementByNameNS(DOMElement* e, const char* ns, const char* localName);
DOMElement* NthElementByName(DOMElement* e, const char* name, unsigned n);
DOMElement* FirstElementByName(DOMElement* e, const char* name);
DOMElement* LastElementByName(DOMElement* e, const char* name);

std::string StringFromXStr(const XMLCh* s);
std::string StringFromNodeText(DOMNode* node);
bool SerializeDOM(const char* fileName, DOMNode* node);

#endif
