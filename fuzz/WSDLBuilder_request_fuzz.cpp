#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/SoapAnswer.h"
#include "soap/WSDLBuilder.h"
#include "web/Request.h"

// The web service's request body comes from any caller: every text must be
// answered with one envelope holding either the operation's response or one
// fault, and the pre-check must agree with the full reading.

namespace {

class EchoRequest : public WSDLFunc {
 public:
  std::string Name() const override { return "GetACL"; }
  void InType(WSDLBuilder&, DOMElement*) override {}
  void OutType(WSDLBuilder&, DOMElement*) override {}
  Result Run(Request&, WSDLBuilder& b, DOMElement*, DOMElement* in) override {
    Result failure;
    for (DOMElement* e = in->getFirstElementChild(); e; e = e->getNextElementSibling()) {
      b.AddResult(nullptr, "seen", StringFromXStr(e->getLocalName()));
      if (StringFromNodeText(e).empty()) KeepFailure(failure, WSDLBuilder::BadValue(e));
    }
    return failure;
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  DOMSupport::InitializeLibrary();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  WSDLBuilder check;
  std::string name;
  check.GetFunctionName(name, text);

  WSDLBuilder b;
  b.Push(new EchoRequest);
  std::string out;
  static OwnRequest own;
  if (!b.ProcessRequest(own.request, out, text)) __builtin_trap();
  CheckSoapAnswer(out, b);
  // A parse failure in the pre-check is one in the full reading too.
  if (check.FaultString() == "Could not parse xml input" && b.FaultString() != check.FaultString()) __builtin_trap();
  return 0;
}
