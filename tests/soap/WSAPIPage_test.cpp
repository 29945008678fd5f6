// Hostile requests through the "wsapi" page as a CGI process serves it: the
// body on standard input, the answer on standard output. Each runs in a child
// whose peak memory and processor time are read afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/InstallPaths.h"
#include "base/cpConfig.h"
#include "base/cpFileLocker.h"
#include "soap/WSDLBuilder.h"
#include "soap/WebServices.h"
#include "tests/base/ChildProcess.h"
#include "tests/base/TestBaseDir.h"
#include "tests/web/WebTest.h"
#include "web/CgiEnv.h"
#include "web/CgiPost.h"
#include "tests/soap/SoapTest.h"
#include "web/Request.h"

namespace {

std::string LoginBody(const std::string& login) {
  return "<e:Body><Login><login>" + login + "</login><password>pw</password></Login></e:Body>";
}

long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

struct Served {
  std::string answer;  // the whole of it, header lines included
  std::string fault;  // "code: text", empty for an answer without a fault
  long grownKilobytes = 0;  // the child's peak above the test program's
  double cpuSeconds = 0;
};

// Serves the body as the web server would hand it over, with the service on.
Served Serve(const std::string& body) {
  // The shared places of large requests are lock files of the test's own.
  TestBaseDir();
  char path[] = "/tmp/vantrel-wsapi.XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(static_cast<ssize_t>(body.size()), write(fd, body.data(), body.size()));
  close(fd);
  const long before = PeakKilobytes();
  ChildResult result = RunInChild([&] {
    const int in = open(path, O_RDONLY);
    if (in < 0 || dup2(in, STDIN_FILENO) < 0) return std::string("no body");
    gConfig.SetConfigValue("EnableWebServices", "true");
    const std::string length = "CONTENT_LENGTH=" + std::to_string(body.size());
    ParseEnvironment(gCgiEnv, {"QUERY_STRING=page=wsapi", "REQUEST_METHOD=POST", length.c_str()});
    gCgiPost.clear();
    Request request = CgiRequest();
    WSAPIPage(request);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                       (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return "\n@" + std::to_string(usage.ru_maxrss) + " " + std::to_string(cpu);
  }, 120);
  unlink(path);
  Served served;
  const std::string& out = result.report;
  const size_t mark = out.rfind("\n@");
  EXPECT_NE(std::string::npos, mark) << out.substr(0, 2000) << result.errors;
  if (mark == std::string::npos) return served;
  long peak = 0;
  sscanf(out.c_str() + mark + 2, "%ld %lf", &peak, &served.cpuSeconds);
  served.answer = out.substr(0, mark);
  served.grownKilobytes = peak - before;
  const size_t code = out.find("<faultcode>"), text = out.find("<faultstring>");
  if (code != std::string::npos && text != std::string::npos) {
    served.fault = out.substr(code + 11, out.find('<', code + 11) - code - 11) + ": " +
                   out.substr(text + 13, out.find('<', text + 13) - text - 13);
  }
  return served;
}

TEST(WSAPIPageTest, HostileRequestsAreRefusedBeforeTheyCostMemoryOrTime) {
  const std::string megabyte(1024 * 1024, 'x');
  struct Case {
    const char* what;
    std::string body;
    const char* fault;
  };
  const Case cases[] = {
      {"a megabyte entity used 5,000 times in the login name",
       "<!DOCTYPE e [<!ENTITY big '" + megabyte + "'>]>" + Envelope(LoginBody(Repeated("&big;", 5000))),
       "Client: Document type declarations are not accepted"},
      {"a document type line that declares nothing", "<!DOCTYPE e SYSTEM 'e.dtd'>" + Envelope(LoginBody("alice")),
       "Client: Document type declarations are not accepted"},
      {"100,000 nested elements before the Body",
       Envelope(Repeated("<h>", 100000) + Repeated("</h>", 100000) + LoginBody("alice")),
       "Client: Elements nested deeper than 64 levels"},
      {"the same nesting in the Header of a GetACL request",
       Envelope("<e:Header>" + Repeated("<h>", 60000) + Repeated("</h>", 60000) +
                "</e:Header><e:Body><GetACL><ID>2</ID></GetACL></e:Body>"),
       "Client: Elements nested deeper than 64 levels"},
      {"250,000 elements side by side in the Header",
       Envelope("<e:Header>" + Repeated("<w/>", 250000) + "</e:Header>" + LoginBody("alice")),
       "Client: More than 200000 elements"},
      {"a body over the pages' cap", Envelope(LoginBody("alice")) + std::string(33 * 1024 * 1024, ' '),
       "Client: Request too large"},
      {"a 16 MB login name", Envelope(LoginBody(std::string(16 * 1024 * 1024, 'a'))),
       "Client: A text longer than 1048576 bytes"},
      {"a login name just over what a login holds", Envelope(LoginBody(std::string(1025, 'a'))),
       "Client: Invalid login information"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Served served = Serve(c.body);
    EXPECT_EQ(c.fault, served.fault);
    // The text itself is held a few times over (the body read, its copy);
    // nothing in proportion to what it would expand to.
    EXPECT_LT(served.grownKilobytes, 6 * static_cast<long>(c.body.size() / 1024) + 64 * 1024);
    EXPECT_LT(served.cpuSeconds, 5.0);
  }
}

}  // namespace

namespace {

const char kMadeUpKey[] = "<login>nobody</login><sessionKey>0123456789abcdef</sessionKey>";

std::string ListInfo(const std::string& inside) {
  return Envelope("<e:Body><GetListInfo>" + std::string(kMadeUpKey) + inside + "</GetListInfo></e:Body>");
}

// A caller nobody knows yet is answered from one streaming reading of the
// request: whatever its shape, no document is built and the process grows
// by little more than the text it was sent.
TEST(WSAPIPageTest, AnUnknownCallerIsAnsweredBeforeAnyDocumentIsBuilt) {
  const struct {
    const char* what;
    std::string body;
    const char* fault;
  } cases[] = {
      {"199,000 elements of 130 blanks", ListInfo(Repeated("<w>" + std::string(130, ' ') + "</w>", 199000)),
       "Client: Invalid Session Key"},
      {"29 texts of 1 MB", ListInfo(Repeated("<t>" + std::string(1024 * 1024 - 8, 'x') + "</t>", 29)),
       "Client: Invalid Session Key"},
      {"120,000 elements with 200-byte attributes", ListInfo(Repeated("<a v='" + std::string(200, 'y') + "'/>", 120000)),
       "Client: Invalid Session Key"},
      {"no key at all", Envelope("<e:Body><GetListInfo>" + Repeated("<w/>", 1000) + "</GetListInfo></e:Body>"),
       "Client: Missing: login"},
      {"a Login padded past what its parameters need",
       Envelope("<e:Body><Login><login>a</login><password>b</password><pad>" + std::string(70 * 1024, ' ') +
                "</pad></Login></e:Body>"),
       "Client: Request too large"},
      {"an operation nobody offers", Envelope("<e:Body><Nothing>" + Repeated("<w/>", 1000) + "</Nothing></e:Body>"),
       "Client: This Function Not Found"},
      {"no Body", Envelope("<e:Header/>"), "Client: SOAP body not found"},
      {"an empty Body", Envelope("<e:Body> </e:Body>"), "Client: No function specified"},
      {"a text that is no XML", Envelope("<e:Body><GetListInfo>") + "</e:Body>", "Client: Could not parse xml input"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Served served = Serve(c.body);
    EXPECT_EQ(c.fault, served.fault);
    EXPECT_LT(served.grownKilobytes, 2 * static_cast<long>(c.body.size() / 1024) + 16 * 1024);
  }
}

// Requests over the large size are answered only while one of the shared
// places is free; past them the answer is "Server busy" at once.
TEST(WSAPIPageTest, LargeRequestsPastTheSharedPlacesAreAnsweredServerBusy) {
  const cpConfig saved = gConfig;
  gConfig.SetConfigValue("WebServiceLargeRequestBytes", "4096");
  gConfig.SetConfigValue("WebServiceMaxLargeRequests", "1");
  TestBaseDir();
  const std::string large = ListInfo(Repeated("<w/>", 2000));
  const std::string small = ListInfo("");
  {
    cpFileLocker held(LockDir() + "wsapi-large.0");
    held.SetCreateMode(0600);
    ASSERT_TRUE(held.Lock(/*wait=*/false));
    EXPECT_EQ("Server: Server busy", Serve(large).fault);
    EXPECT_EQ("Client: Invalid Session Key", Serve(small).fault);
    // The daemon's operations, which plain requests reach without the XML
    // library, wait for the same places.
    EXPECT_EQ("Server: Server busy",
              Serve(Envelope("<e:Body><GetACL>" + std::string(kMadeUpKey) + Repeated("<w/>", 2000) +
                             "</GetACL></e:Body>")).fault);
  }
  EXPECT_EQ("Client: Invalid Session Key", Serve(large).fault);
  gConfig = saved;
}

// A request for the status daemon's operations is read without the XML
// library when it is written plainly, and by the library otherwise (here a
// comment makes it so): both readings answer alike, byte for byte. No
// authentication daemon runs here, so a key is refused once it is read.
TEST(WSAPIPageTest, PlainAndLibraryReadingsOfTheDaemonsOperationsAnswerAlike) {
  const struct {
    const char* what;
    std::string operation;  // with a "@" where the library's form has a comment
    const char* fault;
  } cases[] = {
      {"a read with a made-up key", "<GetACL>@" + std::string(kMadeUpKey) + "<ID>3</ID></GetACL>",
       "Client: Invalid Session Key"},
      {"a change with a made-up key", "<AddEntry>@" + std::string(kMadeUpKey) + "<ID>3</ID><entry/></AddEntry>",
       "Client: Invalid Session Key"},
      {"no session key", "<GetACL>@<login>nobody</login><ID>3</ID></GetACL>", "Client: Missing: sessionKey"},
      {"an empty login read last", "<GetACL>@" + std::string(kMadeUpKey) + "<login/></GetACL>", "Client: Missing: login"},
      {"a login holding an element", "<GetACL>@<login><b>x</b></login><sessionKey>k</sessionKey></GetACL>",
       "Client: Invalid Session Key"},
      {"a namespaced operation", "<w:GetACL xmlns:w='http://vantrel.net/webservices/'>@<w:login>nobody</w:login>"
                                 "<w:sessionKey>k</w:sessionKey></w:GetACL>",
       "Client: Invalid Session Key"},
      {"blanks before the operation", " <GetACL>@" + std::string(kMadeUpKey) + "</GetACL>",
       "Client: Invalid Session Key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t at = c.operation.find('@');
    const std::string plain = c.operation.substr(0, at) + c.operation.substr(at + 1);
    const std::string library = c.operation.substr(0, at) + "<!-- from a script -->" + c.operation.substr(at + 1);
    const Served plainly = Serve(Envelope("<e:Body>" + plain + "</e:Body>"));
    EXPECT_EQ(c.fault, plainly.fault);
    EXPECT_EQ(Serve(Envelope("<e:Body>" + library + "</e:Body>")).answer, plainly.answer);
  }
}

}  // namespace
