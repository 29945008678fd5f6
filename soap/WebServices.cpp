#include "soap/WebServices.h"

#include "base/cpConfig.h"
#include "soap/CompareList.h"
#include "soap/HistoryOperations.h"
#include "soap/InfoOperations.h"
#include "soap/ListOperations.h"
#include "soap/WSDLBuilder.h"
#include "soap/WebServiceSession.h"
#include "status/StatusClient.h"
#include "web/CgiEnv.h"
#include "web/CgiPost.h"
#include "web/Pages.h"

namespace {

WebServiceParts& Parts() {
  static WebServiceParts parts;
  return parts;
}

}  // namespace

void SetWebServiceParts(const WebServiceParts& parts) { Parts() = parts; }

const WebServiceParts& GetWebServiceParts() { return Parts(); }

std::string WebServiceAddress() {
  const bool https = gCgiEnv.IsHTTPS();
  std::string address = https ? "https://" : "http://";
  address += gCgiEnv.GetEnvItem("SERVER_NAME", "localhost");
  // A client that follows the address must reach the port it read the WSDL on.
  const std::string port = gCgiEnv.GetEnvItem("SERVER_PORT", "");
  if (!port.empty() && port != (https ? "443" : "80")) address += ":" + port;
  return address + "/cgi-bin/vantrel?page=wsapi";
}

void RegisterWebServiceFunctions(WSDLBuilder& b) {
  b.SetService("QUORVEX");
  b.SetDescription("Provides real-time access to Quorvex");
  b.SetAddress(WebServiceAddress());
  b.Push(new Login);
  b.Push(new Logout);
  for (const char* kind : {"devices", "interfaces", "lists"}) b.Push(new GetInfo(kind));
  b.Push(new GetConfig);
  b.Push(new GetList);
  b.Push(new CompareList);
  b.Push(new GetACLHistory);
  b.Push(new GetDeployHistory);
  if (gConfig.GetConfigBoolValue("WebServiceReadOnly", false)) return;
  b.Push(new SetList);
  b.Push(new AddEntry);
  b.Push(new RemoveEntry);
}

namespace {

// A bare XML answer: no site template, the header once.
void Answer(const std::string& text) {
  Pages page("", nullptr);
  page.SetupBackground();
  page.PrintHttpHeader("text/xml");
  page.Output(text);
}

}  // namespace

void WSDLPage() {
  WSDLBuilder b;
  RegisterWebServiceFunctions(b);
  std::string text;
  b.WSDL(text);
  Answer(text);
}

void WSAPIPage() {
  WSDLBuilder b;
  const std::string body = gCgiPost.PostData();
  // Switched off, the body is neither read nor offered to anyone.
  const bool enabled = gConfig.GetConfigBoolValue("EnableWebServices", false);
  std::string name;
  // The status daemon answers requests on its cached lists itself, running
  // this same page, where CacheMode is false. Only a request whose operation
  // element is the Body's very first node is offered.
  if (enabled && b.GetFunctionName(name, body) &&
      (name == GetList::FunctionName() || name == AddEntry::FunctionName()) && CacheMode())
    return;
  RegisterWebServiceFunctions(b);
  if (!enabled) b.ServerErr("Web Services are administratively disabled");
  std::string out;
  b.ProcessRequest(out, b.HasErr() ? std::string() : body);
  Answer(out);
}
