#include "soap/WebServices.h"

#include "base/cpConfig.h"
#include "soap/WSDLBuilder.h"
#include "soap/WebServiceSession.h"
#include "web/CgiEnv.h"
#include "web/CgiPost.h"
#include "web/Pages.h"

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
  RegisterWebServiceFunctions(b);
  // Switched off, the body is neither read nor offered to anyone.
  if (!gConfig.GetConfigBoolValue("EnableWebServices", false)) {
    b.ServerErr("Web Services are administratively disabled");
  }
  std::string out;
  b.ProcessRequest(out, b.HasErr() ? std::string() : gCgiPost.PostData());
  Answer(out);
}
