// An anonymous hostile web-service request against a valid Login of the same
// size: the time to answer it and the memory the answering process grows by.
// A request is measured before it is parsed, so a hostile one should cost no
// more than the valid one.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "base/cpConfig.h"
#include "soap/WSDLBuilder.h"
#include "soap/WebServices.h"
#include "web/Request.h"

namespace {

// The size of a request of as many elements as the service takes by default:
// the "wide" request is the dearest one it parses.
constexpr size_t kBodyBytes = WSDLBuilder::kDefaultMaxElements * 4;

std::string Times(const std::string& text, size_t n) {
  std::string out;
  out.reserve(text.size() * n);
  for (size_t i = 0; i < n; ++i) out += text;
  return out;
}

std::string Envelope(const std::string& inside, const std::string& prolog = "") {
  return prolog + "<e:Envelope xmlns:e='http://schemas.xmlsoap.org/soap/envelope/'>" + inside + "</e:Envelope>";
}

std::string Login(const std::string& name) {
  return "<e:Body><Login><login>" + name + "</login><password>pw</password></Login></e:Body>";
}

// The requests, each about kBodyBytes long.
std::string Request(int kind) {
  switch (kind) {
    case 0:  // a valid Login whose name fills the body
      return Envelope(Login(std::string(kBodyBytes - 200, 'a')));
    case 1:  // one large internal entity, used over and over in the name
      return Envelope(Login(Times("&big;", 5000)),
                      "<!DOCTYPE e [<!ENTITY big '" + std::string(kBodyBytes - 30000, 'x') + "'>]>");
    case 2:  // nesting before the Body
      return Envelope(Times("<h>", kBodyBytes / 7) + Times("</h>", kBodyBytes / 7) + Login("alice"));
    default:  // elements side by side, just within the bound
      return Envelope("<e:Header>" + Times("<w/>", kBodyBytes / 4 - 10) + "</e:Header>" + Login("alice"));
  }
}

const char* const kNames[] = {"valid login", "entity-laden", "deep", "wide"};

std::string Answer(const std::string& request) {
  OwnRequest own;
  WSDLBuilder b;
  RegisterWebServiceFunctions(own.request, b);
  std::string out;
  b.ProcessRequest(own.request, out, request);
  return out;
}

// How many kilobytes one answer makes a fresh process grow by at its peak.
long PeakGrowthKilobytes(const std::string& request) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    // A child starts with its parent's resident pages as its peak.
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    Answer(request);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const long grown = after.ru_maxrss - before.ru_maxrss;
    (void)!write(pipeEnds[1], &grown, sizeof grown);
    _exit(0);
  }
  close(pipeEnds[1]);
  long grown = -1;
  if (read(pipeEnds[0], &grown, sizeof grown) != sizeof grown) grown = -1;
  close(pipeEnds[0]);
  waitpid(child, nullptr, 0);
  return grown;
}

void BM_SoapRequest(benchmark::State& state) {
  // No session is asked of the valid Login: the reading is what is measured.
  gConfig.SetConfigValue("WebServiceAuth", "false");
  const std::string request = Request(static_cast<int>(state.range(0)));
  state.SetLabel(kNames[state.range(0)]);
  for (auto _ : state) benchmark::DoNotOptimize(Answer(request));
  state.counters["body_kB"] = static_cast<double>(request.size()) / 1024;
  state.counters["peak_growth_kB"] = static_cast<double>(PeakGrowthKilobytes(request));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * request.size()));
}

BENCHMARK(BM_SoapRequest)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
