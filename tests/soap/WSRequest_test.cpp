/*
 * Checks WSRequest from the client's side: Init starts an operation's document, and ProcessRequest
 * reads an answer into either the response element or null with a message. The first tests feed it
 * hand-written envelopes. The last one serializes the request's own document, has a WSDLBuilder
 * serve it and reads that answer back, with the global gConfig changed meanwhile and put back at
 * the end.
 */
#include "soap/WSRequest.h"

#include <gtest/gtest.h>

#include <string>

#include "base/cpConfig.h"
#include "soap/WSDLBuilder.h"
#include "soap/WebServiceSession.h"

namespace {

// Left open so that a case can close it without a body. The prefix e is bound here, so a body may
// write e:Fault without declaring it.
const std::string kEnvelopeOpen = "<e:Envelope xmlns:e='http://schemas.xmlsoap.org/soap/envelope/'>";

std::string AnswerEnvelope(const std::string& body) {
  return kEnvelopeOpen + "<e:Body>" + body + "</e:Body></e:Envelope>";
}

TEST(WSRequestTest, AnswersAreReadAsTheResponseOrAMessage) {
  struct Case {
    const char* what;
    std::string answer;
    const char* response;  // the local name of the element answered; empty for null
    const char* message;
  };
  // A matching response wins over a fault after it; its namespace does not count, but the case of
  // its name does. A fault's text is put together from the parts present: with a faultcode it
  // starts with the reason, without one only the descriptions follow.
  const Case cases[] = {
      {"response after text", AnswerEnvelope(" <GetACLHistoryResponse/>"), "GetACLHistoryResponse", ""},
      {"response in another namespace", AnswerEnvelope("<q:GetACLHistoryResponse xmlns:q='urn:x'/>"),
       "GetACLHistoryResponse", ""},
      {"name differing in case", AnswerEnvelope("<GetAclHistoryResponse/>"), "", "Function output type not found"},
      {"response first, then a fault",
       AnswerEnvelope("<GetACLHistoryResponse/><e:Fault><faultcode>Client</faultcode></e:Fault>"),
       "GetACLHistoryResponse", ""},
      {"fault", AnswerEnvelope("<e:Fault><faultcode>Client</faultcode><faultstring>ACL not found</faultstring></e:Fault>"),
       "", "SOAP Fault: Reason: Client; Description: ACL not found"},
      {"fault with two texts", AnswerEnvelope("<e:Fault><faultstring>a</faultstring><x/><faultstring>b</faultstring>"
                                              "</e:Fault>"),
       "", "SOAP Fault: Description: a Description: b"},
      {"empty fault", AnswerEnvelope("<e:Fault/>"), "", "SOAP Fault:"},
      {"no body", kEnvelopeOpen + "</e:Envelope>", "", "SOAP body not found"},
      {"empty answer", "", "", "Could not parse xml response"},
      {"not XML", "<a><b></a>", "", "Could not parse xml response"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WSRequest request;
    ASSERT_NE(nullptr, request.Init("GetACLHistory"));
    // Starts non-empty so that the rows expecting "" prove that a successful read clears an older
    // message.
    std::string message = "stale";
    DOMElement* response = request.ProcessRequest(message, c.answer);
    EXPECT_EQ(c.response, response ? StringFromXStr(response->getLocalName()) : "");
    EXPECT_EQ(c.message, message);
  }
}

// Without Init the operation name is empty, so the name looked for is "" plus "Response" and a
// plain Response element matches.
TEST(WSRequestTest, BeforeInitTheResponseLooksForTheBareSuffix) {
  WSRequest request;
  std::string message;
  DOMElement* response = request.ProcessRequest(message, AnswerEnvelope("<Response/>"));
  ASSERT_NE(nullptr, response);
  EXPECT_EQ("", message);
}

// The service's answer to the request's document, from a fresh builder
// offering Login.
std::string ServedAnswer(WSRequest& request) {
  std::string text, answer;
  EXPECT_TRUE(request.Serialize(text, request.GetRootElement()));
  WSDLBuilder service;
  service.Push(new Login);
  EXPECT_TRUE(service.ProcessRequest(answer, text));
  return answer;
}

TEST(WSRequestTest, ARequestItBuildsIsServedAndItsAnswerRead) {
  const cpConfig saved = gConfig;
  // Login without session checks answers an empty response at once.
  gConfig.SetConfigValue("WebServiceAuth", "false");
  WSRequest request;
  EXPECT_EQ(nullptr, request.Init(""));  // no operation name, no element
  DOMElement* operation = request.Init("Login");
  ASSERT_NE(nullptr, operation);
  EXPECT_EQ(kServiceNamespace, StringFromXStr(operation->getNamespaceURI()));
  request.AddTextElem(operation, "login", "alice", "");
  std::string message;
  DOMElement* response = request.ProcessRequest(message, ServedAnswer(request));
  EXPECT_EQ("LoginResponse", response ? StringFromXStr(response->getLocalName()) : message);
  // The same object serves a second exchange.
  EXPECT_NE(nullptr, request.Init("Nothing"));
  // The service offers Login alone, so the operation Nothing is answered with a fault, whose text
  // must replace what message held before.
  EXPECT_EQ(nullptr, request.ProcessRequest(message, ServedAnswer(request)));
  EXPECT_EQ("SOAP Fault: Reason: Client; Description: This Function Not Found", message);
  gConfig = saved;
}

}  // namespace
