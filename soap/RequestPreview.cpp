/*
 * Picks the operation name and the login, session key and password out of a SOAP request by SAX
 * events, building no document. PreviewRequest checks the shape first, makes sure the XML library
 * is set up, then has ParseStreaming drive PreviewHandler, which writes straight into the preview.
 * A parse that fails empties the preview again. A request without a Body still answers Ok, with
 * body false.
 */
#include "soap/RequestPreview.h"

#include <memory>

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "base/DOMSupport.h"
#include "soap/WSDLBuilder.h"

namespace {

using xercesc::Attributes;
using xercesc::SAXParseException;

// Follows the elements down to the Body, its first element and that
// element's children, and keeps the text of the credential parameters.
class PreviewHandler : public xercesc::DefaultHandler {
 public:
  PreviewHandler(RequestPreview& preview, size_t maxCredential) : mPreview(preview), mMax(maxCredential) {}

  void startElement(const XMLCh* uri, const XMLCh* localName, const XMLCh*, const Attributes&) override {
    ++mDepth;
    // Inside a credential only the depth is counted: the text of nested elements joins the
    // credential's own, since characters appends for as long as mField is set.
    if (mField != nullptr) return;
    const std::string name = StringFromXStr(localName);
    if (!mBodySeen && name == "Body" && StringFromXStr(uri) == WSDLBuilder::kEnvelopeNs) {
      mBodySeen = mPreview.body = true;
      mBodyDepth = mDepth;
    } else if (mBodyDepth != 0 && mDepth == mBodyDepth + 1 && mOperationDepth == 0 && mPreview.operation.empty()) {
      // A name once stored keeps later children of the Body from being taken as the operation.
      mPreview.operation = name;
      mOperationDepth = mDepth;
    } else if (mOperationDepth != 0 && mDepth == mOperationDepth + 1) {
      mField = Field(name);
      mFieldDepth = mDepth;
      // A repeated parameter starts over, so the last one counts even when it is empty.
      if (mField != nullptr) mField->clear();
    }
  }

  void endElement(const XMLCh*, const XMLCh*, const XMLCh*) override {
    if (mField != nullptr && mDepth == mFieldDepth) mField = nullptr;
    if (mDepth == mOperationDepth) mOperationDepth = 0;
    if (mDepth == mBodyDepth) mBodyDepth = 0;
    --mDepth;
  }

  void characters(const XMLCh* chars, const XMLSize_t length) override {
    // The test is > and not >=: a value of exactly mMax bytes still takes more text, so one that
    // is too long ends up longer than mMax and can be told apart.
    if (mField == nullptr || mField->size() > mMax) return;
    // Transcoded in pieces short enough to stop soon after the bound.
    const XMLSize_t piece = length < mMax + 1 ? length : mMax + 1;
    // SAX passes a length and promises no terminating null; the copy supplies the one that
    // StringFromXStr needs.
    std::u16string part(reinterpret_cast<const char16_t*>(chars), piece);
    *mField += StringFromXStr(reinterpret_cast<const XMLCh*>(part.c_str()));
  }

  // Leaves the parse by exception; ParseStreaming catches it and answers false.
  void fatalError(const SAXParseException& e) override { throw e; }

 private:
  std::string* Field(const std::string& name) {
    if (name == "login") return &mPreview.login;
    if (name == "sessionKey") return &mPreview.sessionKey;
    if (name == "password") return &mPreview.password;
    return nullptr;
  }

  RequestPreview& mPreview;
  const size_t mMax;
  unsigned mDepth = 0;
  bool mBodySeen = false;
  unsigned mBodyDepth = 0;
  unsigned mOperationDepth = 0;
  std::string* mField = nullptr;
  unsigned mFieldDepth = 0;
};

void SetFeature(xercesc::SAX2XMLReader& reader, const XMLCh* feature, bool on) { reader.setFeature(feature, on); }

// The text has passed the shape check, which admits no document type: there
// is no DTD to load and no entity but the predefined ones.
bool ParseStreaming(std::string_view xml, PreviewHandler& handler) {
  std::unique_ptr<xercesc::SAX2XMLReader> reader(xercesc::XMLReaderFactory::createXMLReader());
  // Without namespace processing startElement would not get the URI by which the Body is
  // recognised.
  SetFeature(*reader, xercesc::XMLUni::fgSAX2CoreNameSpaces, true);
  SetFeature(*reader, xercesc::XMLUni::fgSAX2CoreValidation, false);
  SetFeature(*reader, xercesc::XMLUni::fgXercesLoadExternalDTD, false);
  SetFeature(*reader, xercesc::XMLUni::fgXercesDisableDefaultEntityResolution, true);
  reader->setContentHandler(&handler);
  reader->setErrorHandler(&handler);
  // With false the source does not adopt the buffer, so xml must stay valid until parse returns.
  xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(xml.data()), xml.size(), "request", false);
  try {
    reader->parse(source);
    return true;
  } catch (const SAXParseException&) {
  } catch (const xercesc::XMLException&) {
  }
  return false;
}

}  // namespace

Result PreviewRequest(std::string_view xml, const XmlLimits& limits, size_t maxCredential, RequestPreview& preview) {
  preview = RequestPreview();
  const XmlShapeFault shape = CheckXmlShape(xml, limits);
  if (shape == XmlShapeFault::kTooLarge) return Result::Refused("Request too large");
  if (shape != XmlShapeFault::kNone) return Result::Refused(XmlShapeMessage(shape, limits));
  if (!DOMSupport::EnsureLibrary()) return Result::Failed("The XML library could not be set up");
  PreviewHandler handler(preview, maxCredential);
  if (!ParseStreaming(xml, handler)) {
    preview = RequestPreview();
    return Result::Refused("Could not parse xml input");
  }
  return Result::Ok();
}
