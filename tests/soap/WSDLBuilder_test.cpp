#include "soap/WSDLBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/base/XmlLibraryEnvironment.h"
#include "tests/soap/SoapTest.h"
#include "web/Request.h"

namespace {

// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// environment and deletes it, so nothing here may.
const ::testing::Environment* const gXmlLibrary = ::testing::AddGlobalTestEnvironment(new XmlLibraryEnvironment);

// DOM answers an absent attribute with an empty string, so hasAttribute is asked first to tell a
// missing attribute from an empty one.
std::string AttributeOrNone(DOMElement* e, const char* name) {
  XStr xname(name);
  return e->hasAttribute(xname.unicodeForm()) ? StringFromXStr(e->getAttribute(xname.unicodeForm())) : "<none>";
}

TEST(WSDLBuilderTest, TypedMembersGoUnderTheCurrentSequence) {
  WSDLBuilder builder;
  ASSERT_TRUE(builder.CreateNew(WSDLBuilder::kSchemaNs, "s:schema"));
  DOMElement* type = builder.ComplexType(nullptr, "pair");
  // With a null parent the builder uses its current position: the type went under the root, and
  // this sequence goes under that type. The Add calls below name no parent at all and land in this
  // sequence.
  DOMElement* sequence = builder.Sequence(nullptr);
  EXPECT_EQ(builder.GetRootElement(), type->getParentNode());
  EXPECT_EQ(type, sequence->getParentNode());
  EXPECT_EQ("pair", AttributeOrNone(type, "name"));
  EXPECT_EQ(WSDLBuilder::kSchemaNs, StringFromXStr(sequence->getNamespaceURI()));

  struct Case {
    DOMElement* member;
    const char *type, *minOccurs, *maxOccurs;
  };
  // The two numbers are minOccurs and maxOccurs. A value of 1 is the schema default and is left
  // out, so (1, 1) writes neither attribute; -1 becomes unbounded, so (0, -1) writes 0 and
  // unbounded. AddInt and AddInteger differ in the schema type they name.
  const Case cases[] = {
      {builder.AddString("a", 1, 1), "s:string", "<none>", "<none>"},
      {builder.AddInt("b", 0, 1), "s:int", "0", "<none>"},
      {builder.AddBool("c", 0, -1), "s:boolean", "0", "unbounded"},
      {builder.AddInteger("d", 1, 3), "s:integer", "<none>", "3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sequence, c.member->getParentNode());
    EXPECT_EQ("s:element", StringFromXStr(c.member->getTagName()));
    EXPECT_EQ(c.type, AttributeOrNone(c.member, "type"));
    EXPECT_EQ(c.minOccurs, AttributeOrNone(c.member, "minOccurs"));
    EXPECT_EQ(c.maxOccurs, AttributeOrNone(c.member, "maxOccurs"));
  }
}

// Stand-in operations, each showing one way an operation can end.
class EchoOperation : public WSDLFunc {
 public:
  // The name is what a request's operation element is matched against, and the result is what Run
  // will return after it has written.
  explicit EchoOperation(const std::string& name, Result result = Result::Ok())
      : mName(name), mResult(std::move(result)) {}
  std::string Name() const override { return mName; }
  void InType(WSDLBuilder&, DOMElement*) override {}
  void OutType(WSDLBuilder&, DOMElement*) override {}
  // Writes before it returns, even when the result is a failure. That leaves a partly filled
  // response behind, which the builder has to replace with the fault.
  Result Run(Request&, WSDLBuilder& b, DOMElement*, DOMElement* in) override {
    // Written with a null parent: lands in the response element.
    b.AddResult(nullptr, "echo", StringFromNodeText(in));
    return mResult;
  }

 private:
  std::string mName;
  Result mResult;
};

struct Answer {
  std::string faultCode, faultString;  // empty without a fault
  std::string response;                // the response element's name
  std::string echo;                    // what the operation wrote
  // Counts element children of the Body and stays 0 when there is no Body, so a lost answer shows
  // up against the expected 1.
  int bodyChildren = 0;
};

// Turns an answer back into comparable strings. Since it returns a value it cannot use the ASSERT
// macros, so it records a failure and returns what has been filled in so far.
Answer ReadAnswer(const std::string& text) {
  DOMSupport doc;
  Answer answer;
  EXPECT_TRUE(doc.Parse(text, false)) << text;
  DOMElement* root = doc.GetRootElement();
  if (!root) return answer;
  EXPECT_EQ("Envelope", StringFromXStr(root->getLocalName()));
  DOMElement* body = FirstElementByNameNS(root, WSDLBuilder::kEnvelopeNs, "Body");
  if (!body) return answer;
  answer.bodyChildren = static_cast<int>(body->getChildElementCount());
  DOMElement* first = body->getFirstElementChild();
  if (!first) return answer;
  // A faultcode element marks the answer as a fault. The early return leaves response and echo
  // empty, which is what the fault rows of the tables expect.
  if (DOMElement* code = FirstElementByName(first, "faultcode")) {
    EXPECT_EQ(WSDLBuilder::kEnvelopeNs, StringFromXStr(first->getNamespaceURI()));
    answer.faultCode = StringFromNodeText(code);
    answer.faultString = StringFromNodeText(FirstElementByName(first, "faultstring"));
    return answer;
  }
  // A normal answer belongs to the service namespace, also when the request's operation element
  // came from another one, as the urn:other case shows.
  EXPECT_EQ(kServiceNamespace, StringFromXStr(first->getNamespaceURI()));
  answer.response = StringFromXStr(first->getLocalName());
  if (DOMElement* echo = FirstElementByNameNS(first, kServiceNamespace, "echo")) answer.echo = StringFromNodeText(echo);
  return answer;
}

// The operations are handed over as raw pointers and nothing here deletes them. The last three
// write their echo and then end in a different kind of failure, so each maps to its own fault
// text.
void RegisterStandIns(WSDLBuilder& b) {
  b.Push(new EchoOperation("GetACL"));
  b.Push(new EchoOperation("Partial", Result::Failed("failed after writing")));
  b.Push(new EchoOperation("Refusing", Result::Refused("refused after writing")));
  b.Push(new EchoOperation("Missing", Result::NotFound("no such record")));
}

TEST(WSDLBuilderTest, RequestsAreAnsweredWithAResponseOrOneFault) {
  // The e prefix is not declared in this fragment; it has to come from the text that Envelope puts
  // around it.
  const std::string ok = "<e:Body><GetACL>x</GetACL></e:Body>";
  // A row expects either a fault code and text or a response name and echo; the other pair is
  // empty.
  struct Case {
    const char* what;
    std::string request;
    const char *faultCode, *faultString, *response, *echo;
  };
  // The limits are tested on both sides. Depth: the envelope is level 1, so 63 nested elements
  // reach 64 and pass, while 64 reach 65 and fail. Count: Envelope, Body and GetACL make 3, so
  // 199997 more give exactly 200000 and pass. Text: 1024 * 1024 + 1 is one byte over 1048576. The
  // entity case would expand to 1000 * 5000 = 5000000 characters, yet the expected fault names the
  // declaration, so it is refused before any text limit is reported.
  const Case cases[] = {
      {"empty body (a GET)", "", "Client", "Could not parse xml input", "", ""},
      {"not XML", "<a><b></a>", "Client", "Could not parse xml input", "", ""},
      {"a DTD", "<!DOCTYPE a [<!ENTITY x SYSTEM 'file:///etc/passwd'>]><a>&x;</a>", "Client",
       "Document type declarations are not accepted", "", ""},
      {"a document type line without declarations", "<!DOCTYPE e SYSTEM 'x.dtd'>" + Envelope(ok), "Client",
       "Document type declarations are not accepted", "", ""},
      {"an internal entity used many times",
       "<!DOCTYPE e [<!ENTITY big '" + std::string(1000, 'x') + "'>]>" +
           Envelope("<e:Body><GetACL>" + Repeated("&big;", 5000) + "</GetACL></e:Body>"),
       "Client", "Document type declarations are not accepted", "", ""},
      {"nesting deeper than 64 levels before the Body", Envelope(Repeated("<h>", 64) + Repeated("</h>", 64) + ok),
       "Client", "Elements nested deeper than 64 levels", "", ""},
      {"nesting of 64 levels", Envelope(Repeated("<h>", 63) + Repeated("</h>", 63) + ok), "", "", "GetACLResponse",
       "x"},
      {"more elements than the default bound",
       Envelope("<e:Body><GetACL>" + Repeated("<a/>", 200000) + "</GetACL></e:Body>"), "Client",
       "More than 200000 elements", "", ""},
      {"as many elements as the bound", Envelope("<e:Body><GetACL>" + Repeated("<a/>", 199997) + "</GetACL></e:Body>"),
       "", "", "GetACLResponse", ""},
      {"a text over a megabyte", Envelope("<e:Body><GetACL>" + std::string(1024 * 1024 + 1, 'x') + "</GetACL></e:Body>"),
       "Client", "A text longer than 1048576 bytes", "", ""},
      {"a CDATA section over a megabyte",
       Envelope("<e:Body><GetACL><![CDATA[" + std::string(1024 * 1024 + 1, 'x') + "]]></GetACL></e:Body>"), "Client",
       "A text longer than 1048576 bytes", "", ""},
      {"a body over the size cap", Envelope(ok) + "<!--" + std::string(DOMSupport::kMaxDocumentBytes, ' ') + "-->",
       "Client", "Request too large", "", ""},
      {"no Body", Envelope(""), "Client", "SOAP body not found", "", ""},
      {"Body in another namespace", "<Envelope><Body xmlns='urn:other'><GetACL/></Body></Envelope>", "Client",
       "SOAP body not found", "", ""},
      {"empty Body", Envelope("<e:Body/>"), "Client", "No function specified", "", ""},
      {"Body of text and comments", Envelope("<e:Body> text <!-- c --></e:Body>"), "Client",
       "No function specified", "", ""},
      {"unknown operation", Envelope("<e:Body><Nothing/></e:Body>"), "Client", "This Function Not Found", "", ""},
      {"names compared exactly", Envelope("<e:Body><getacl/></e:Body>"), "Client", "This Function Not Found", "",
       ""},
      {"plain request", Envelope(ok), "", "", "GetACLResponse", "x"},
      {"whitespace and a comment first", Envelope("<e:Body>\n <!-- c --><GetACL>y</GetACL></e:Body>"), "", "",
       "GetACLResponse", "y"},
      {"operation in another namespace",
       Envelope("<e:Body><q:GetACL xmlns:q='urn:other'>z</q:GetACL></e:Body>"), "", "", "GetACLResponse", "z"},
      {"Body nested deep, root no Envelope",
       "<r xmlns:e='http://schemas.xmlsoap.org/soap/envelope/'><a><e:Body><GetACL>d</GetACL></e:Body></a></r>", "",
       "", "GetACLResponse", "d"},
      {"only the first Body counts", Envelope("<e:Body/>" + ok), "Client", "No function specified", "", ""},
      {"a partial answer gives way to the fault", Envelope("<e:Body><Partial/></e:Body>"), "Server",
       "failed after writing", "", ""},
      {"a refusal is the client's fault", Envelope("<e:Body><Refusing>q</Refusing></e:Body>"), "Client",
       "refused after writing", "", ""},
      {"a record not found is the client's fault", Envelope("<e:Body><Missing/></e:Body>"), "Client",
       "no such record", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OwnRequest own;
    WSDLBuilder b;
    RegisterStandIns(b);
    std::string out;
    // A fault is still an answer: ProcessRequest returns true for the failing rows as well, and
    // the outcome has to be read from out.
    ASSERT_TRUE(b.ProcessRequest(own.request, out, c.request));
    Answer answer = ReadAnswer(out);
    EXPECT_EQ(c.faultCode, answer.faultCode);
    EXPECT_EQ(c.faultString, answer.faultString);
    EXPECT_EQ(c.response, answer.response);
    EXPECT_EQ(c.echo, answer.echo);
    // Exactly one child means that a fault took the place of a partly written response and was not
    // added beside it.
    EXPECT_EQ(1, answer.bodyChildren);
  }
}

// The second Fail replaces the first, so the code changes from Client, which Refused gives, to
// Server, which Failed gives. The request itself is valid and names a registered operation, so an
// answer without a fault would mean that the earlier fault was ignored.
TEST(WSDLBuilderTest, AFaultSetBeforehandIsAnsweredWithoutReadingTheRequest) {
  OwnRequest own;
  WSDLBuilder b;
  RegisterStandIns(b);
  b.Fail(Result::Refused("first"));
  b.Fail(Result::Failed("Web Services are administratively disabled"));
  std::string out;
  ASSERT_TRUE(b.ProcessRequest(own.request, out, Envelope("<e:Body><GetACL/></e:Body>")));
  Answer answer = ReadAnswer(out);
  EXPECT_EQ("Server", answer.faultCode);
  EXPECT_EQ("Web Services are administratively disabled", answer.faultString);
}

// Writes a small tree the way the shared list writer does: without a namespace.
class UnqualifiedWriter : public EchoOperation {
 public:
  UnqualifiedWriter() : EchoOperation("Tree") {}
  // Adds last to list after entry has been filled, so the writer returns to an outer element. Its
  // empty text also checks that an element without content is kept.
  Result Run(Request&, WSDLBuilder& b, DOMElement* out, DOMElement*) override {
    DOMElement* list = b.AddElem(out, "list", "");
    b.AddTextElem(list, "ID", "7", "");
    DOMElement* entry = b.AddElem(list, "entry", "");
    b.AddTextElem(entry, "rule", "Permit", "");
    b.AddTextElem(list, "last", "", "");
    return Result::Ok();
  }
};

TEST(WSDLBuilderTest, ResponseElementsAreAllInTheServiceNamespace) {
  OwnRequest own;
  WSDLBuilder b;
  b.Push(new UnqualifiedWriter);
  std::string out;
  ASSERT_TRUE(b.ProcessRequest(own.request, out, Envelope("<e:Body><Tree/></e:Body>")));
  DOMSupport doc;
  ASSERT_TRUE(doc.Parse(out, false)) << out;
  DOMElement* response = FirstElementByNameNS(doc.GetRootElement(), kServiceNamespace, "TreeResponse");
  ASSERT_NE(nullptr, response) << out;
  std::string walked;
  XStr any("*");
  // The wildcard for the namespace matches elements that have none as well, so one left
  // unqualified is visited and fails the check below. The response element itself is not in the
  // list.
  xercesc::DOMNodeList* all = response->getElementsByTagNameNS(any.unicodeForm(), any.unicodeForm());  // document order
  for (XMLSize_t i = 0; i < all->getLength(); ++i) {
    auto* e = static_cast<DOMElement*>(all->item(i));
    EXPECT_EQ(kServiceNamespace, StringFromXStr(e->getNamespaceURI())) << StringFromXStr(e->getLocalName());
    // An element with children contributes just its name, because its text would repeat what the
    // children hold: entry gives "entry=;" and rule then gives "rule=Permit;".
    walked += StringFromXStr(e->getLocalName()) + "=" + (e->getFirstElementChild() ? "" : StringFromNodeText(e)) + ";";
  }
  EXPECT_EQ("list=;ID=7;entry=;rule=Permit;last=;", walked);
}

TEST(WSDLBuilderTest, ThePreCheckNamesOnlyAnOperationElementComingFirst) {
  struct Case {
    std::string request;
    bool found;
    const char *name, *faultString;
  };
  // In the third row a blank precedes the operation. The call still succeeds, but the name is
  // empty, whereas ProcessRequest skips leading whitespace and comments and runs the operation.
  // Code that decides by this name has to treat empty as unknown.
  const Case cases[] = {
      {Envelope("<e:Body><GetACL/></e:Body>"), true, "GetACL", ""},
      {Envelope("<e:Body><q:AddEntry xmlns:q='urn:x'/></e:Body>"), true, "AddEntry", ""},
      {Envelope("<e:Body> <GetACL/></e:Body>"), true, "", ""},
      {Envelope("<e:Body/>"), false, "", "No function specified"},
      {Envelope(""), false, "", "SOAP body not found"},
      {"", false, "", "Could not parse xml input"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    WSDLBuilder b;
    // A leftover value shows that the call overwrites name on failure too; the failing rows expect
    // it to be empty.
    std::string name = "stale";
    EXPECT_EQ(c.found, b.GetFunctionName(name, c.request));
    EXPECT_EQ(c.name, name);
    EXPECT_EQ(c.faultString, b.FaultString());
  }
}

// The element's value is put together from its text and its CDATA section, so 1 and x are reported
// as 1x. BadValue takes the element itself, Unexpected just a name.
TEST(WSDLBuilderTest, FaultTextsNameTheElement) {
  DOMSupport doc;
  ASSERT_TRUE(doc.Parse("<count>1<![CDATA[x]]></count>", false));
  const Result bad = WSDLBuilder::BadValue(doc.GetRootElement());
  EXPECT_EQ("Client", std::string(WSDLBuilder::FaultCodeOf(bad.GetCode())));
  EXPECT_EQ("Bad value for element: name=count value=1x", bad.Message());
  EXPECT_EQ("Unexpected element: extra", WSDLBuilder::Unexpected("extra").Message());
}

// Describes a request of one required text and an empty response.
class NamedRequest : public EchoOperation {
 public:
  using EchoOperation::EchoOperation;
  // Sequence makes the new sequence the current one, and AddString relies on that. OutType is
  // inherited and adds nothing, so the response type has no members.
  void InType(WSDLBuilder& b, DOMElement* complexType) override {
    b.Sequence(complexType);
    b.AddString("sessionKey", 1, 1);
  }
};

std::vector<std::string> Attributes(DOMElement* root, const char* ns, const char* localName, const char* attribute) {
  std::vector<std::string> values;
  XStr xns(ns), xname(localName), xattribute(attribute);
  xercesc::DOMNodeList* list = root->getElementsByTagNameNS(xns.unicodeForm(), xname.unicodeForm());
  for (XMLSize_t i = 0; i < list->getLength(); ++i)
    values.push_back(AttributeOrNone(static_cast<DOMElement*>(list->item(i)), attribute));
  return values;
}

TEST(WSDLBuilderTest, TheDescriptionFollowsTheRegisteredOperationsInOrder) {
  struct Case {
    const char* description;
    std::vector<std::string> operations;
  };
  // The second row has neither description nor operations: the description must still be a
  // complete document, with its fixed parts present and its lists empty.
  const Case cases[] = {{"Describes", {"Login", "GetACL"}}, {"", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    WSDLBuilder b;
    b.SetService("SVC");
    b.SetDescription(c.description);
    b.SetAddress("https://host:8443/cgi-bin/vantrel?page=wsapi");
    for (const std::string& name : c.operations) b.Push(new NamedRequest(name));
    std::string text;
    ASSERT_TRUE(b.WSDL(text));
    DOMSupport doc;
    ASSERT_TRUE(doc.Parse(text, false)) << text;
    DOMElement* root = doc.GetRootElement();
    const char* wsdl = WSDLBuilder::kWsdlNs;
    EXPECT_EQ(kServiceNamespace, AttributeOrNone(root, "targetNamespace"));

    // For Login and GetACL the expected elements are Login, LoginResponse, GetACL, GetACLResponse;
    // each message pair follows the same order with SoapIn and SoapOut.
    std::vector<std::string> elements, messages, parts;
    for (const std::string& name : c.operations) {
      elements.insert(elements.end(), {name, name + "Response"});
      messages.insert(messages.end(), {name + "SoapIn", name + "SoapOut"});
      parts.insert(parts.end(), {"tns:" + name, "tns:" + name + "Response"});
    }
    // One element named string closes the schema, whether or not operations are registered.
    elements.push_back("string");
    DOMElement* schema = FirstElementByNameNS(root, WSDLBuilder::kSchemaNs, "schema");
    ASSERT_NE(nullptr, schema);
    // Qualified matches the answers, whose child elements are in the service namespace too.
    EXPECT_EQ("qualified", AttributeOrNone(schema, "elementFormDefault"));
    std::vector<std::string> topElements;
    // Walks direct children alone, so the sessionKey elements nested in the request types do not
    // appear here.
    for (DOMElement* e = schema->getFirstElementChild(); e; e = e->getNextElementSibling())
      topElements.push_back(AttributeOrNone(e, "name"));
    EXPECT_EQ(elements, topElements);
    EXPECT_EQ(messages, Attributes(root, wsdl, "message", "name"));
    EXPECT_EQ(parts, Attributes(root, wsdl, "part", "element"));
    // Each operation appears once in the port type and once in the binding.
    std::vector<std::string> twice = c.operations;
    // The port type lists its operations before the binding starts, so the order is Login, GetACL,
    // Login, GetACL and not each name twice in a row.
    twice.insert(twice.end(), c.operations.begin(), c.operations.end());
    EXPECT_EQ(twice, Attributes(root, wsdl, "operation", "name"));
    // Each operation has an input and an output body in the binding: two operations give four
    // entries, none give an empty list.
    EXPECT_EQ(std::vector<std::string>(c.operations.size() * 2, "literal"),
              Attributes(root, WSDLBuilder::kSoapBindingNs, "body", "use"));
    for (const char* named : {"portType", "binding", "service", "port"})
      EXPECT_EQ(std::vector<std::string>{"SVCSoap"}, Attributes(root, wsdl, named, "name")) << named;
    EXPECT_EQ(std::vector<std::string>{"https://host:8443/cgi-bin/vantrel?page=wsapi"},
              Attributes(root, WSDLBuilder::kSoapBindingNs, "address", "location"));
    EXPECT_EQ(std::vector<std::string>{"document"},
              Attributes(root, WSDLBuilder::kSoapBindingNs, "binding", "style"));
    // Counts documentation elements: two with a description, none with an empty one. The attribute
    // name x is arbitrary, since only the size is used.
    EXPECT_EQ(*c.description ? 2u : 0u, Attributes(root, wsdl, "documentation", "x").size());
    // The request's own members sit inside its element; the response stays empty.
    std::vector<std::string> members;
    // Searches at any depth this time, so sessionKey follows its own request element: Login,
    // sessionKey, LoginResponse, GetACL, sessionKey, GetACLResponse, string. Nothing may come
    // between a response and the next operation.
    for (const std::string& name : c.operations) members.insert(members.end(), {name, "sessionKey", name + "Response"});
    members.push_back("string");
    EXPECT_EQ(members, Attributes(schema, WSDLBuilder::kSchemaNs, "element", "name"));
  }
}

}  // namespace
