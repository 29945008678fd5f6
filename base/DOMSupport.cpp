#include "base/DOMSupport.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

#include <xercesc/framework/LocalFileFormatTarget.hpp>
#include <xercesc/framework/XMLFormatter.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLUni.hpp>

using namespace xercesc;

namespace {

bool sXMLInited = false;

// Bounds entity expansion in every parse (the library's guard against
// exponential entity definitions).
SecurityManager* ParseSecurity() {
  static SecurityManager manager;
  manager.setEntityExpansionLimit(1000);
  return &manager;
}

// The library's DOM parser with its scanner told to refuse a document type
// declaration outright: no DTD, so no entity can be declared at all.
class DoctypeRefusingParser : public XercesDOMParser {
 public:
  DoctypeRefusingParser() : XercesDOMParser(nullptr, XMLPlatformUtils::fgMemoryManager, nullptr) {
    getScanner()->setDisallowDTD(true);
  }
};

void ConfigureSerializer(DOMLSSerializer* serializer, HxDOMErrHandler* collector) {
  DOMConfiguration* config = serializer->getDomConfig();
  if (config->canSetParameter(XMLUni::fgDOMWRTDiscardDefaultContent, true))
    config->setParameter(XMLUni::fgDOMWRTDiscardDefaultContent, true);
  if (config->canSetParameter(XMLUni::fgDOMWRTFormatPrettyPrint, true))
    config->setParameter(XMLUni::fgDOMWRTFormatPrettyPrint, true);
  // Plain pretty printing: one element a line, no blank lines between siblings.
  if (config->canSetParameter(XMLUni::fgDOMWRTXercesPrettyPrint, false))
    config->setParameter(XMLUni::fgDOMWRTXercesPrettyPrint, false);
  config->setParameter(XMLUni::fgDOMErrorHandler, collector);
}

// The serialiser's output appended straight to the caller's string, which
// grows by doubling: a document of many megabytes is neither regrown in
// small steps nor copied once more at the end.
class StringFormatTarget : public XMLFormatTarget {
 public:
  explicit StringFormatTarget(std::string& out) : mOut(out) {}
  void writeChars(const XMLByte* const toWrite, const XMLSize_t count, XMLFormatter* const) override {
    mOut.append(reinterpret_cast<const char*>(toWrite), count);
  }

 private:
  std::string& mOut;
};

// Writes node into target; shared by Serialize and SerializeDOM.
bool WriteNode(DOMNode* node, XMLFormatTarget* target) {
  XStr ls("LS");
  DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(ls.unicodeForm());
  if (!impl) return false;
  DOMLSSerializer* serializer = impl->createLSSerializer();
  HxDOMErrHandler collector;
  ConfigureSerializer(serializer, &collector);
  DOMLSOutput* output = impl->createLSOutput();
  XStr utf8("UTF-8");
  output->setEncoding(utf8.unicodeForm());
  output->setByteStream(target);
  bool ok = true;
  try {
    serializer->write(node, output);
  } catch (...) {
    ok = false;
  }
  output->release();
  serializer->release();
  return ok;
}

DOMElement* ItemOf(DOMNodeList* list, XMLSize_t n) {
  if (!list || n >= list->getLength()) return nullptr;
  return dynamic_cast<DOMElement*>(list->item(n));
}

DOMElement* LastOf(DOMNodeList* list) {
  if (!list || list->getLength() == 0) return nullptr;
  return ItemOf(list, list->getLength() - 1);
}

DOMNodeList* ByNameNS(DOMElement* e, const char* ns, const char* localName) {
  XStr xns(ns), xname(localName);
  return e->getElementsByTagNameNS(xns.unicodeForm(), xname.unicodeForm());
}

DOMNodeList* ByName(DOMElement* e, const char* name) {
  XStr xname(name);
  return e->getElementsByTagName(xname.unicodeForm());
}

}  // namespace

bool HxDOMErrHandler::handleError(const DOMError& error) {
  Append(error.getMessage(), "");
  switch (error.getSeverity()) {
    case DOMError::DOM_SEVERITY_WARNING:
      mHadWarning = true;
      return true;
    case DOMError::DOM_SEVERITY_ERROR:
    case DOMError::DOM_SEVERITY_FATAL_ERROR:
      mHadError = true;
      return false;
    default:
      return true;
  }
}

void HxDOMErrHandler::warning(const SAXParseException& e) {
  Append(e.getMessage(), "\n");
  mHadWarning = true;
}

void HxDOMErrHandler::error(const SAXParseException& e) {
  Append(e.getMessage(), "\n");
  mHadError = true;
}

void HxDOMErrHandler::fatalError(const SAXParseException& e) { error(e); }

void HxDOMErrHandler::resetErrors() {
  mHadError = mHadWarning = false;
  mMessage.clear();
}

void HxDOMErrHandler::Refuse(const std::string& message) {
  if (!mMessage.empty()) mMessage += "\n";
  mMessage += message;
  mHadError = true;
}

void HxDOMErrHandler::Append(const XMLCh* message, const char* separator) {
  if (!mMessage.empty()) mMessage += separator;
  mMessage += StringFromXStr(message);
}

bool DOMSupport::InitializeLibrary() {
  if (sXMLInited) {
    fputs("assertion failed: !sXMLInited\n", stderr);
    abort();
  }
  try {
    XMLPlatformUtils::Initialize(XMLUni::fgXercescDefaultLocale);
  } catch (const XMLException& e) {
    char* message = XMLString::transcode(e.getMessage());
    XMLString::release(&message);
    return false;
  }
  sXMLInited = true;
  return true;
}

bool DOMSupport::EnsureLibrary() { return sXMLInited || InitializeLibrary(); }

void DOMSupport::ShutdownLibrary() {
  if (!sXMLInited) return;
  sXMLInited = false;
  XMLPlatformUtils::Terminate();
}

void DOMSupport::Reset() {
  if (mOwnsDoc && mDoc) mDoc->release();
  mOwnsDoc = false;
  delete mParser;
  delete mErrHandler;
  mErrHandler = nullptr;
  mParser = nullptr;
  mRoot = nullptr;
  mDoc = nullptr;
  mCurrent = nullptr;
}

bool DOMSupport::CreateNew(const std::string& ns, const std::string& rootName) {
  Reset();
  try {
    XStr core("Core"), xns(ns), xroot(rootName);
    DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(core.unicodeForm());
    if (impl)
      mDoc = impl->createDocument(xns.unicodeForm(), xroot.unicodeForm(), nullptr, XMLPlatformUtils::fgMemoryManager);
  } catch (...) {
    mDoc = nullptr;
  }
  if (mDoc) mRoot = mCurrent = mDoc->getDocumentElement();
  mOwnsDoc = mDoc != nullptr;
  return mOwnsDoc;
}

bool DOMSupport::Parse(const std::string& xml, bool printErrors) {
  XmlLimits limits;
  limits.maxBytes = kMaxDocumentBytes;
  return Parse(xml, printErrors, limits);
}

bool DOMSupport::Parse(const std::string& xml, bool printErrors, const XmlLimits& limits) {
  Reset();
  mShapeFault = XmlShapeFault::kNone;
  mErrHandler = new HxDOMErrHandler;
  // Any buffer without the binary store's magic reaches the parser, also in
  // programs that never set the library up; the library would crash there.
  if (!sXMLInited) {
    mErrHandler->Refuse("the XML library is not initialised");
    return false;
  }
  mShapeFault = CheckXmlShape(xml, limits);
  if (mShapeFault != XmlShapeFault::kNone) {
    mErrHandler->Refuse(XmlShapeMessage(mShapeFault, limits));
    if (printErrors) std::cout << mErrHandler->Message() << std::endl;
    return false;
  }
  mParser = limits.allowDoctype ? new XercesDOMParser(nullptr, XMLPlatformUtils::fgMemoryManager, nullptr)
                                : new DoctypeRefusingParser;
  mParser->setErrorHandler(mErrHandler);
  mParser->setValidationScheme(XercesDOMParser::Val_Never);
  mParser->setDoSchema(false);
  mParser->setLoadExternalDTD(false);
  mParser->setDoNamespaces(true);
  mParser->setDisableDefaultEntityResolution(true);
  mParser->setSecurityManager(ParseSecurity());

  bool result = true;
  try {
    result = ParseInto(xml);
  } catch (const XMLException& e) {
    result = false;
    if (printErrors) std::cout << "Exception message is: \n" << StringFromXStr(e.getMessage()) << "\n";
  } catch (const DOMException& e) {
    result = false;
    if (printErrors) std::cout << "Exception message is: \n" << StringFromXStr(e.getMessage()) << "\n";
  } catch (...) {
    result = false;
    if (printErrors) std::cout << "Unexpected Exception \n";
  }
  if (result && mErrHandler->HadError()) {
    result = false;
    if (printErrors) std::cout << mErrHandler->Message() << std::endl;
  }
  return result;
}

bool DOMSupport::ParseInto(const std::string& xml) {
  MemBufInputSource source(reinterpret_cast<const XMLByte*>(xml.data()), xml.size(), "MemBuffer", false);
  mParser->parse(source);
  if (mErrHandler->HadError()) return true;  // the caller turns the collected error into false
  mDoc = mParser->getDocument();
  DOMElement* root = mDoc ? mDoc->getDocumentElement() : nullptr;
  if (!root || root->getNodeType() != DOMNode::ELEMENT_NODE) return false;
  mRoot = root;
  return true;
}

DOMElement* DOMSupport::AddElem(DOMElement* parent, const std::string& name, const std::string& ns) {
  if (!mDoc) return CreateNew("", name) ? mRoot : nullptr;
  XStr xname(name);
  DOMElement* element;
  if (ns.empty()) {
    element = mDoc->createElement(xname.unicodeForm());
  } else {
    XStr xns(ns);
    element = mDoc->createElementNS(xns.unicodeForm(), xname.unicodeForm());
  }
  (parent ? parent : mCurrent)->appendChild(element);
  mCurrent = element;
  return element;
}

DOMElement* DOMSupport::AddTextElem(DOMElement* parent, const std::string& name, const std::string& text,
                                    const std::string& ns) {
  DOMElement* element = AddElem(parent, name, ns);
  if (element) AddNodeText(element, text);
  return element;
}

void DOMSupport::AddNodeText(DOMNode* node, const std::string& text) {
  XStr xtext(text);
  node->appendChild(mDoc->createTextNode(xtext.unicodeForm()));
}

void DOMSupport::SetAttribute(DOMElement* element, const std::string& name, const std::string& value) {
  XStr xname(name), xvalue(value);
  (element ? element : mCurrent)->setAttribute(xname.unicodeForm(), xvalue.unicodeForm());
}

bool DOMSupport::Serialize(std::string& out, DOMNode* node) {
  std::string text;
  StringFormatTarget target(text);
  if (!WriteNode(node ? node : mRoot, &target)) return false;
  // The serialiser opens a lone element with a line feed; the text starts at the tag.
  if (!text.empty() && text[0] == '\n') text.erase(0, 1);
  out.swap(text);
  return true;
}

bool DOMSupport::ChildElementText(std::string& out, DOMElement* parent, const std::string& name,
                                  const std::string& defaultText) {
  for (DOMNode* child = parent->getFirstChild(); child; child = child->getNextSibling()) {
    if (StringFromXStr(child->getLocalName()) == name) {
      out = StringFromNodeText(child);
      return true;
    }
  }
  out = defaultText;
  return false;
}

DOMElement* NthElementByNameNS(DOMElement* e, const char* ns, const char* localName, unsigned n) {
  return ItemOf(ByNameNS(e, ns, localName), n);
}

DOMElement* FirstElementByNameNS(DOMElement* e, const char* ns, const char* localName) {
  return NthElementByNameNS(e, ns, localName, 0);
}

DOMElement* LastElementByNameNS(DOMElement* e, const char* ns, const char* localName) {
  return LastOf(ByNameNS(e, ns, localName));
}

DOMElement* NthElementByName(DOMElement* e, const char* name, unsigned n) { return ItemOf(ByName(e, name), n); }

DOMElement* FirstElementByName(DOMElement* e, const char* name) { return NthElementByName(e, name, 0); }

DOMElement* LastElementByName(DOMElement* e, const char* name) { return LastOf(ByName(e, name)); }

std::string StringFromXStr(const XMLCh* s) {
  if (!s) return "";
  char* text = XMLString::transcode(s);
  std::string copy = text ? text : "";
  XMLString::release(&text);
  return copy;
}

std::string StringFromNodeText(DOMNode* node) {
  if (!node) return "";
  std::string text;
  for (DOMNode* child = node->getFirstChild(); child; child = child->getNextSibling()) {
    DOMNode::NodeType type = child->getNodeType();
    if (type == DOMNode::TEXT_NODE || type == DOMNode::CDATA_SECTION_NODE) text += StringFromXStr(child->getNodeValue());
  }
  return text;
}

bool SerializeDOM(const char* fileName, DOMNode* node) {
  try {
    LocalFileFormatTarget target(fileName);
    return WriteNode(node, &target);
  } catch (...) {
    return false;
  }
}
