/*
 * Reads a SOAP request's operation name and parameters from the events of ReadPlainXml.
 * OutlineHandler counts depth and fills the caller's outline directly, so a false answer from
 * ReadRequestOutline may leave it partly filled. LastText then looks up one parameter by name.
 */
#include "soap/RequestOutline.h"

#include "base/PlainXml.h"
#include "soap/WSDLBuilder.h"

namespace {

// Follows the document as the library's reading is searched: the root, the
// first Body in document order below it, the Body's first child node and
// that element's children.
class OutlineHandler : public PlainXmlHandler {
 public:
  explicit OutlineHandler(RequestOutline& outline) : mOutline(outline) {}

  // With the Envelope at depth 1 and the Body at 2, the operation is at 3 and its parameters at 4;
  // an element at 5 marks its parameter as holding elements.
  void StartElement(std::string_view ns, std::string_view localName) override {
    ++mDepth;
    if (mDepth == 1) {
      mEnvelope = ns == WSDLBuilder::kEnvelopeNs && localName == "Envelope";
    } else if (!mBodySeen && ns == WSDLBuilder::kEnvelopeNs && localName == "Body") {
      mBodySeen = true;
      mBodyDepth = mDepth;
    } else if (mBodyDepth != 0 && mDepth == mBodyDepth + 1) {
      if (mBodyEmpty) {
        mOutline.operation = localName;
        mOperationDepth = mDepth;
      }
    } else if (mOperationDepth != 0 && mDepth == mOperationDepth + 1) {
      mOutline.parameters.push_back({std::string(localName), "", false});
    } else if (mOperationDepth != 0 && mDepth == mOperationDepth + 2) {
      mOutline.parameters.back().holdsElements = true;
    }
    // Set only after the test above, which must still see the Body as empty when its first child
    // starts.
    if (mBodyDepth != 0 && mDepth == mBodyDepth + 1) mBodyEmpty = false;
  }

  void Text(const std::string& text) override {
    if (mBodyDepth != 0 && mDepth == mBodyDepth) mBodyEmpty = false;
    if (mOperationDepth != 0 && mDepth == mOperationDepth + 1) mOutline.parameters.back().text += text;
  }

  void EndElement() override {
    // Cleared at the end tag, so a later sibling's children are not taken for parameters.
    if (mDepth == mOperationDepth) mOperationDepth = 0;
    if (mDepth == mBodyDepth) mBodyDepth = 0;
    --mDepth;
  }

  bool Envelope() const { return mEnvelope; }

 private:
  RequestOutline& mOutline;
  unsigned mDepth = 0;
  bool mEnvelope = false;
  bool mBodySeen = false;
  unsigned mBodyDepth = 0;
  bool mBodyEmpty = true;  // no child node of the Body read yet
  unsigned mOperationDepth = 0;
};

}  // namespace

bool RequestOutline::LastText(const std::string& name, std::string& text, bool& present) const {
  text.clear();
  present = false;
  // Searched from the back, so a repeated name yields its last value; text and present are set
  // even when the answer is false.
  for (auto p = parameters.rbegin(); p != parameters.rend(); ++p) {
    if (p->name != name) continue;
    present = true;
    text = p->text;
    return !p->holdsElements;
  }
  return true;
}

bool ReadRequestOutline(std::string_view xml, RequestOutline& outline) {
  outline = RequestOutline();
  OutlineHandler handler(outline);
  return ReadPlainXml(xml, handler) && handler.Envelope() && !outline.operation.empty();
}
