#ifndef VANTREL_FUZZ_SOAPANSWER_H
#define VANTREL_FUZZ_SOAPANSWER_H

#include <string>

#include "soap/WSDLBuilder.h"

// Every request is answered with one envelope whose Body holds exactly one
// element: the response, or a fault exactly when the builder set one.
inline void CheckSoapAnswer(const std::string& out, const WSDLBuilder& b) {
  DOMSupport answer;
  if (!answer.Parse(out, false)) __builtin_trap();
  DOMElement* body = FirstElementByNameNS(answer.GetRootElement(), WSDLBuilder::kEnvelopeNs, "Body");
  if (!body || body->getChildElementCount() != 1) __builtin_trap();
  bool fault = FirstElementByNameNS(body, WSDLBuilder::kEnvelopeNs, "Fault") != nullptr;
  if (fault != b.HasErr()) __builtin_trap();
}

#endif
