#ifndef VANTREL_SOAP_WSREQUEST_H
#define VANTREL_SOAP_WSREQUEST_H

#include <string>

#include "base/DOMSupport.h"

// The client half of the web service: builds the envelope of a request to one
// operation and reads the answer, the operation's response element or a text
// for a fault or a malformed answer. Sending and receiving are the caller's.
// The inherited document is the request.
class WSRequest : public DOMSupport {
 public:
  WSRequest() {}
  ~WSRequest() override {}

  // Starts a request to the operation, replacing any earlier one; answers
  // the operation element to add the request's elements under, or null.
  DOMElement* Init(const std::string& name);
  // Reads the answer text: the response element of the operation (valid
  // until the next call), or null with message saying why.
  DOMElement* ProcessRequest(std::string& message, const std::string& answer);

 private:
  std::string mName;
  DOMSupport mResponse;
};

#endif
