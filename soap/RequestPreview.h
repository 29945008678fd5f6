#ifndef VANTREL_SOAP_REQUESTPREVIEW_H
#define VANTREL_SOAP_REQUESTPREVIEW_H

#include <string>
#include <string_view>

#include "base/Result.h"
#include "base/XmlShape.h"

// What a web-service request shows before its document is built: the name of
// its operation (the Body's first element) and the credentials among the
// operation's parameters, the last of each counting as the operations read
// them. A caller nobody knows yet thus costs no more than the text it sent.
struct RequestPreview {
  bool body = false;  // an envelope Body was found
  std::string operation;
  std::string login;
  std::string sessionKey;
  std::string password;
};

// Reads the request in one streaming pass within limits, keeping only what
// the preview holds (each credential cut off past maxCredential bytes, which
// is still too long for any check). A text the parser refuses, or one beyond
// the limits, is refused with the words the full parse would use.
Result PreviewRequest(std::string_view xml, const XmlLimits& limits, size_t maxCredential, RequestPreview& preview);

#endif
