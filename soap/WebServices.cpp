#include "soap/WebServices.h"

#include <algorithm>

#include "base/InstallPaths.h"
#include "base/SharedSlot.h"
#include "base/XmlShape.h"
#include "base/cpConfig.h"
#include "soap/CompareList.h"
#include "soap/HistoryOperations.h"
#include "soap/InfoOperations.h"
#include "soap/ListOperations.h"
#include "soap/RequestOutline.h"
#include "soap/RequestPreview.h"
#include "soap/WSDLBuilder.h"
#include "soap/WebServiceSession.h"
#include "status/StatusClient.h"
#include "status/StatusFrames.h"
#include "web/CgiPage.h"
#include "web/Pages.h"
#include "web/Request.h"

namespace {

const char kWebServicesDisabled[] =
    "Web Services are administratively disabled: set EnableWebServices=true in the configuration file; "
    "vantrel daemon restart applies a configuration change";

WebServiceParts& Parts() {
  static WebServiceParts parts;
  return parts;
}

}  // namespace

void SetWebServiceParts(const WebServiceParts& parts) { Parts() = parts; }

const WebServiceParts& GetWebServiceParts() { return Parts(); }

std::string WebServiceAddress(const Request& request) {
  std::string base = gConfig.GetConfigValue("WebServiceBaseAddress", "");
  if (base.empty()) base = DefaultWebServiceBase(request);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/cgi-bin/vantrel?page=wsapi";
}

std::string DefaultWebServiceBase(const Request& request) {
  const CgiEnv& env = request.Env();
  const bool https = env.IsHTTPS();
  std::string address = https ? "https://" : "http://";
  // The address the connection reached, which the server sets: the Host
  // header is the caller's to write.
  std::string host = env.GetEnvItem("SERVER_ADDR", "localhost");
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  address += host;
  // A client that follows the address must reach the port it read the WSDL on.
  const std::string port = env.GetEnvItem("SERVER_PORT", "");
  if (!port.empty() && port != (https ? "443" : "80")) address += ":" + port;
  return address;
}

namespace {

template <class T>
WSDLFunc* Make() {
  return new T;
}

// The operations in the order the WSDL lists them and the dispatch searches
// them, with what each asks of its caller: the rights are those of the web
// page that shows the same data (a running configuration, like the
// configuration viewer, also needs "sync" on devices, as it holds the
// device's own secrets). Rows that write are left out when the service is
// read-only.
const WebServiceOperation kOperations[] = {
    {"Login", Make<Login>, {}, false},
    {"Logout", Make<Logout>, {true, nullptr, {}}, false},
    {"GetDeviceInfo", []() -> WSDLFunc* { return new GetInfo("devices"); }, {true, "device", {"read"}}, false},
    {"GetInterfaceInfo", []() -> WSDLFunc* { return new GetInfo("interfaces"); }, {true, "device", {"read"}}, false},
    {"GetListInfo", []() -> WSDLFunc* { return new GetInfo("lists"); }, {true, "acl", {"read"}}, false},
    {"GetConfig", Make<GetConfig>, {true, "device", {"read", "sync"}}, false},
    {"GetACL", Make<GetList>, {true, "acl", {"read"}}, false},
    {"CompareACL", Make<CompareList>, {true, "acl", {"read"}}, false},
    {"GetACLHistory", Make<GetACLHistory>, {true, "acl", {"read"}}, false},
    {"GetDeployHistory", Make<GetDeployHistory>, {true, "device", {"read"}}, false},
    {"SetACL", Make<SetList>, {true, "acl", {"write"}}, true},
    {"AddEntry", Make<AddEntry>, {true, "acl", {"write"}}, true},
    {"RemoveEntry", Make<RemoveEntry>, {true, "acl", {"write"}}, true},
};

}  // namespace

const WebServiceOperation* WebServiceOperations(size_t& count) {
  count = sizeof kOperations / sizeof kOperations[0];
  return kOperations;
}

namespace {

// The service's switches as the process that took the request reads them:
// the status daemon reads its configuration once, at its start, while each
// CGI process reads it anew. A request reaches the daemon only from a CGI
// process that found the service on and the operation offered, so that
// every operation answers by the configuration as it is now.
bool WebServicesEnabled(const Request& request) {
  return request.Forwarded() || gConfig.GetConfigBoolValue("EnableWebServices", false);
}
bool WebServiceReadOnly(const Request& request) {
  return !request.Forwarded() && gConfig.GetConfigBoolValue("WebServiceReadOnly", false);
}

}  // namespace

void RegisterWebServiceFunctions(const Request& request, WSDLBuilder& b) {
  b.SetService("QUORVEX");
  b.SetDescription("Provides real-time access to Quorvex");
  b.SetAddress(WebServiceAddress(request));
  const bool readOnly = WebServiceReadOnly(request);
  for (const WebServiceOperation& row : kOperations) {
    if (!(row.writes && readOnly)) b.Push(row.create(), row.access);
  }
}

namespace {

// The row of the named operation as RegisterWebServiceFunctions registers
// it for the request; null when it is not registered.
const WebServiceOperation* RegisteredOperation(const Request& request, const std::string& name) {
  const bool readOnly = WebServiceReadOnly(request);
  for (const WebServiceOperation& row : kOperations) {
    if (name == row.name && !(row.writes && readOnly)) return &row;
  }
  return nullptr;
}

}  // namespace

namespace {

// A bare XML answer: no site template, the header once.
void Answer(const Request& request, const std::string& text) {
  Pages page(request, "", nullptr);
  page.SetupBackground();
  page.PrintHttpHeader("text/xml");
  page.Output(text.data(), static_cast<unsigned int>(text.size()));
}

// A fault in a "503 Service Unavailable" answer: the daemon was too busy to
// take the request.
void AnswerBusy(const char* line) {
  std::string text(line);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  WSDLBuilder b;
  b.Fail(Result::Failed(text));
  std::string out;
  b.AnswerFault(out);
  CgiPage::PrintHttpHeader("text/xml", "Status: 503 Service Unavailable\n");
  fwrite(out.data(), 1, out.size(), stdout);
}

// The operations the status daemon answers on its cached lists.
bool DaemonOperation(const std::string& name) {
  return name == GetList::FunctionName() || name == AddEntry::FunctionName();
}

// What the operation may change in the daemon's lists: GetACL reads, so
// that reads are served side by side; AddEntry changes the list its last
// "ID" names (idText, null without one), and waits only for changes to that
// list.
std::string ChangedByOperation(const std::string& name, const std::string* idText) {
  if (name == GetList::FunctionName()) return kPageReadsOnly;
  int id = 0;
  if (idText != nullptr && !ParseInt32(*idText, id)) id = 0;
  return id > 0 ? std::to_string(id) : "";
}

std::string ChangedByOperation(const std::string& name, DOMElement* operation) {
  std::string id;
  bool present = false;
  WSDLBuilder::ForEachParameter(operation, [&](const std::string& parameter, DOMElement* e) {
    if (parameter != "ID") return;
    id = StringFromNodeText(e);
    present = true;
  });
  return ChangedByOperation(name, present ? &id : nullptr);
}

// Hands the request over to the daemon; busy, the answer is a fault.
bool ForwardToStatusDaemon(const Request& request, const std::string& changes) {
  PageForwarding forwarding;
  forwarding.changes = changes;
  forwarding.busy = AnswerBusy;
  return CacheMode(request, forwarding);
}

// The status daemon answers requests on its cached lists itself, running
// this same page, where CacheMode is false. Only a request whose operation
// element is the Body's very first node is offered, and only once its
// caller's session and rights have passed here: the daemon serves every
// page, so nothing it need not read reaches it.
bool AnsweredByStatusDaemon(const Request& request, WSDLBuilder& b) {
  if (request.Forwarded()) return false;  // the operation's own check follows
  DOMElement* root = b.RequestDocument().GetRootElement();
  DOMElement* body = root ? FirstElementByNameNS(root, WSDLBuilder::kEnvelopeNs, "Body") : nullptr;
  DOMNode* first = body ? body->getFirstChild() : nullptr;
  if (!first || first->getNodeType() != DOMNode::ELEMENT_NODE) return false;
  const std::string name = StringFromXStr(first->getLocalName());
  if (!DaemonOperation(name)) return false;
  DOMElement* operation = static_cast<DOMElement*>(first);
  const Result access = b.CheckAccess(name, operation);
  b.Fail(access);
  if (!access.IsOk()) return false;
  return ForwardToStatusDaemon(request, ChangedByOperation(name, operation));
}

// An operation that asks for no session (Login) takes a few short texts: a
// caller nobody knows yet gets no document built of a longer request.
constexpr size_t kMaxRequestWithoutSession = 64 * 1024;

// Reads the operation and its caller's credentials before the document is
// built: a caller without a valid session is answered from that reading
// alone, so a request of any shape costs no more than its text until its
// caller is known.
bool Admitted(WSDLBuilder& b, std::string_view body) {
  RequestPreview preview;
  Result read = PreviewRequest(body, WSDLBuilder::RequestLimits(), kMaxCredentialBytes, preview);
  if (read.IsOk() && !preview.body) read = Result::Refused("SOAP body not found");
  if (read.IsOk() && preview.operation.empty()) read = Result::Refused("No function specified");
  const OperationAccess* access = read.IsOk() ? b.AccessOf(preview.operation) : nullptr;
  if (read.IsOk() && access == nullptr) read = Result::NotFound("This Function Not Found");
  if (read.IsOk() && access->session) {
    read = CheckWebServiceSession(preview.login, preview.sessionKey);
  } else if (read.IsOk() && body.size() > kMaxRequestWithoutSession) {
    read = Result::Refused("Request too large");
  }
  b.Fail(read);
  return read.IsOk();
}

// A request longer than "WebServiceLargeRequestBytes" is answered only while
// it holds one of "WebServiceMaxLargeRequests" places shared by every
// process, so that many of them at once cannot take the machine's memory.
size_t LargeRequestBytes() { return gConfig.GetConfigValue("WebServiceLargeRequestBytes", 1024UL * 1024); }

bool LargeRequestPlace(SharedSlot& place, size_t bytes) {
  if (bytes <= LargeRequestBytes()) return true;
  const unsigned long places = gConfig.GetConfigValue("WebServiceMaxLargeRequests", 4UL);
  return place.Take(LockDir() + "wsapi-large", static_cast<unsigned>(places));
}

// The daemon's operations take a few short values: a longer request is read
// by the library, as before.
constexpr size_t kMaxPlainRequest = 64 * 1024;

// The credentials and list id of an outline, as the operations read them;
// false when one of them must be read by the library.
bool OutlineParameters(const RequestOutline& outline, std::string& login, std::string& session, std::string& id,
                       bool& idPresent) {
  bool present = false;
  return outline.LastText("login", login, present) && outline.LastText("sessionKey", session, present) &&
         outline.LastText("ID", id, idPresent);
}

// A request for an operation of the status daemon written in plain XML
// (RequestOutline) is checked and forwarded as AnswerWebServiceRequest
// would, and answered alike, without the XML library: its set-up costs a CGI
// process more than all the rest of its work. False, with nothing done or
// written, for any other request.
bool ForwardedPlainRequest(Request& request, std::string_view body) {
  if (request.Forwarded() || body.size() > std::min(LargeRequestBytes(), kMaxPlainRequest)) return false;
  if (CheckXmlShape(body, WSDLBuilder::RequestLimits()) != XmlShapeFault::kNone) return false;
  RequestOutline outline;
  std::string login, session, id;
  bool idPresent = false;
  if (!ReadRequestOutline(body, outline) || !DaemonOperation(outline.operation)) return false;
  const WebServiceOperation* row = RegisteredOperation(request, outline.operation);
  if (row == nullptr || !row->access.session || !OutlineParameters(outline, login, session, id, idPresent)) {
    return false;
  }
  const Result access = CheckOperationAccess(row->access, login, session);
  if (access.IsOk() && ForwardToStatusDaemon(request, ChangedByOperation(outline.operation, idPresent ? &id : nullptr))) {
    return true;
  }
  // Refused, or no daemon to take it: the answer is written here.
  WSDLBuilder b;
  RegisterWebServiceFunctions(request, b);
  b.Fail(access);
  std::string out;
  b.ProcessRequest(request, out, std::string(body));
  Answer(request, out);
  return true;
}

}  // namespace

bool AnswerWebServiceRequest(Request& request, WSDLBuilder& b, std::string_view body, std::string& out) {
  SharedSlot place;
  if (!LargeRequestPlace(place, body.size())) {
    b.Fail(Result::Failed("Server busy"));
  } else if (Admitted(b, body) && b.ParseRequest(std::string(body)) && AnsweredByStatusDaemon(request, b)) {
    return false;
  }
  b.Answer(request, out);
  return true;
}

void WSDLPage(Request& request) {
  WSDLBuilder b;
  RegisterWebServiceFunctions(request, b);
  std::string text;
  b.WSDL(text);
  Answer(request, text);
}

void WSAPIPage(Request& request) {
  if (WebServicesEnabled(request) && !request.Post().TooLarge() && ForwardedPlainRequest(request, request.Post().PostView())) {
    return;
  }
  WSDLBuilder b;
  RegisterWebServiceFunctions(request, b);
  // Switched off, the body is neither read nor offered to anyone.
  if (!WebServicesEnabled(request)) {
    b.Fail(Result::Failed(kWebServicesDisabled));
  } else {
    const std::string_view body = request.Post().PostView();
    if (request.Post().TooLarge()) {
      b.Fail(Result::Refused("Request too large"));
    } else {
      std::string out;
      if (AnswerWebServiceRequest(request, b, body, out)) Answer(request, out);
      return;
    }
  }
  std::string out;
  b.AnswerFault(out);
  Answer(request, out);
}
