#include <cstddef>
#include <cstdint>
#include <string>

#include "base/XmlShape.h"
#include "soap/WSDLBuilder.h"

// The web service reads a request from anyone before any login: whatever the
// text, the reader either refuses it with one fault or holds a document within
// the request bounds (depth, elements, text length), and never holds one that
// the byte measure would have refused. Half the inputs are raw text; the
// other half build deep, wide and entity-laden envelopes from their bytes.

namespace {

const char kOpen[] = "<e:Envelope xmlns:e='http://schemas.xmlsoap.org/soap/envelope/'>";

// One piece of an envelope per pair of bytes: the first picks the kind, the
// second how many times over.
void AddPiece(std::string& prolog, std::string& inside, uint8_t kind, size_t count) {
  switch (kind % 8) {
    case 0:
      inside.append(count, ' ');
      break;
    case 1:
      for (size_t n = 0; n < count; ++n) inside += "<d>";
      for (size_t n = 0; n < count; ++n) inside += "</d>";
      break;
    case 2:
      for (size_t n = 0; n < count; ++n) inside += "<w a='>'/>";
      break;
    case 3:
      prolog = "<!DOCTYPE e [<!ENTITY x '" + std::string(count, 'x') + "'>]>";
      break;
    case 4:
      inside += "&x;&amp;&#65;";
      break;
    case 5:
      inside += "<![CDATA[" + std::string(count * 1100, 'c') + "]]>";
      break;
    case 6:
      inside += "<!-- <d><d> -->";
      break;
    default:
      inside += "<e:Body><GetACL><ID>" + std::to_string(count) + "</ID></GetACL></e:Body>";
      break;
  }
}

std::string Structured(const uint8_t* data, size_t size) {
  std::string prolog, inside;
  // Past 64 kB a piece more shows nothing new and only slows the runs down.
  for (size_t i = 0; i + 1 < size && inside.size() < 65536; i += 2) {
    AddPiece(prolog, inside, data[i], static_cast<size_t>(data[i + 1]) * 4 + 1);
  }
  return prolog + kOpen + inside + "</e:Envelope>";
}

struct Measure {
  unsigned depth = 0;
  size_t elements = 0;
  size_t longestText = 0;
};

void Walk(DOMNode* node, unsigned depth, Measure& m) {
  for (DOMNode* child = node->getFirstChild(); child; child = child->getNextSibling()) {
    const DOMNode::NodeType type = child->getNodeType();
    if (type == DOMNode::ELEMENT_NODE) {
      ++m.elements;
      if (depth + 1 > m.depth) m.depth = depth + 1;
      Walk(child, depth + 1, m);
    } else if (type == DOMNode::TEXT_NODE || type == DOMNode::CDATA_SECTION_NODE) {
      const size_t length = StringFromXStr(child->getNodeValue()).size();
      if (length > m.longestText) m.longestText = length;
    } else if (type == DOMNode::ENTITY_REFERENCE_NODE || type == DOMNode::DOCUMENT_TYPE_NODE) {
      __builtin_trap();  // no entity and no document type passes
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  DOMSupport::InitializeLibrary();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text = data[0] % 2 ? Structured(data + 1, size - 1)
                                       : std::string(reinterpret_cast<const char*>(data + 1), size - 1);
  const XmlLimits limits = WSDLBuilder::RequestLimits();
  const XmlShapeFault shape = CheckXmlShape(text, limits);
  WSDLBuilder b;
  const bool parsed = b.ParseRequest(text);
  if (parsed == b.HasErr()) __builtin_trap();
  if (shape != XmlShapeFault::kNone) {
    if (parsed) __builtin_trap();
    const std::string expected =
        shape == XmlShapeFault::kTooLarge ? "Request too large" : XmlShapeMessage(shape, limits);
    if (b.FaultString() != expected) __builtin_trap();
    return 0;
  }
  if (!parsed) return 0;
  Measure m;
  Walk(b.RequestDocument().GetDocument(), 0, m);
  if (m.depth > limits.maxDepth || m.elements > limits.maxElements || m.longestText > limits.maxText) __builtin_trap();
  return 0;
}
