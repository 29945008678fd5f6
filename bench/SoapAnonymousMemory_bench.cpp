// Hostile web-service requests from a caller nobody knows (a made-up login
// and session key), each answered in a fresh process as the CGI program
// answers it: the body read into the request buffer, then the answer. Prints
// the peak resident size of that process for each shape; the goal is under
// 100 MB whatever the shape.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/InstallPaths.h"
#include "base/cpConfig.h"
#include "soap/WSDLBuilder.h"
#include "soap/WebServices.h"
#include "web/CgiPost.h"
#include "web/Request.h"

namespace {

std::string Times(const std::string& text, size_t n) {
  std::string out;
  out.reserve(text.size() * n);
  for (size_t i = 0; i < n; ++i) out += text;
  return out;
}

// GetListInfo with a made-up login and key, whatever is put inside.
std::string GetListInfo(const std::string& inside) {
  return "<e:Envelope xmlns:e='http://schemas.xmlsoap.org/soap/envelope/'><e:Body>"
         "<GetListInfo xmlns='http://vantrel.net/webservices/'><login>nobody</login>"
         "<sessionKey>0123456789abcdef</sessionKey>" +
         inside + "</GetListInfo></e:Body></e:Envelope>";
}

std::string Shape(int kind) {
  switch (kind) {
    case 0:  // 199,000 elements of 130 blanks each, some 27 MB
      return GetListInfo(Times("<w>" + std::string(130, ' ') + "</w>", 199000));
    case 1:  // 29 texts of 1 MB
      return GetListInfo(Times("<t>" + std::string(1024 * 1024 - 8, 'x') + "</t>", 29));
    default:  // 120,000 elements with a 200-byte attribute
      return GetListInfo(Times("<a v='" + std::string(200, 'y') + "'/>", 120000));
  }
}

const char* const kNames[] = {"199k blank elements", "29 texts of 1 MB", "120k 200-byte attributes"};

// The peak resident kilobytes of a fresh process reading the body from a
// file as its request and answering it; -1 when it could not be measured.
long PeakKilobytes(const std::string& path) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    // Past the pages the parent touched, a child of exec would start lower:
    // the figure is an upper bound of what the CGI process reaches.
    OwnRequest own;
    own.post.SetContentType("text/xml");
    own.post.ReParse(path.c_str());
    WSDLBuilder b;
    RegisterWebServiceFunctions(own.request, b);
    std::string out;
    AnswerWebServiceRequest(own.request, b, own.post.PostView(), out);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const long peak = usage.ru_maxrss;
    (void)!write(pipeEnds[1], &peak, sizeof peak);
    _exit(out.find("Invalid Session Key") != std::string::npos ? 0 : 1);
  }
  close(pipeEnds[1]);
  long peak = -1;
  if (read(pipeEnds[0], &peak, sizeof peak) != sizeof peak) peak = -1;
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? peak : -1;
}

// An installation folder of the benchmark's own: the shared places of large
// requests are lock files under it.
// Removed with its lock files when the benchmark program ends.
void UseOwnBaseDir() {
  static struct Folder {
    Folder() {
      char pattern[] = "/tmp/vantrel-soap-bench.XXXXXX";
      if (mkdtemp(pattern) == nullptr) return;
      path = pattern;
      for (const char* sub : {"/cgi-bin", "/lock"}) mkdir((path + sub).c_str(), 0700);
      BaseDir((path + "/cgi-bin/vantrel").c_str());
    }
    ~Folder() {
      std::error_code ignored;
      if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    std::string path;
  } folder;
}

void BM_AnonymousSoapPeak(benchmark::State& state) {
  UseOwnBaseDir();
  const std::string path = "/tmp/vantrel-soap-bench-" + std::to_string(getpid());
  {
    const std::string body = Shape(static_cast<int>(state.range(0)));
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr || fwrite(body.data(), 1, body.size(), file) != body.size()) state.SkipWithError("no file");
    if (file != nullptr) fclose(file);
    state.counters["body_MB"] = static_cast<double>(body.size()) / (1024 * 1024);
  }
  state.SetLabel(kNames[state.range(0)]);
  long peak = -1;
  for (auto _ : state) peak = PeakKilobytes(path);
  unlink(path.c_str());
  if (peak < 0) state.SkipWithError("the request was not answered with the session refusal");
  state.counters["peak_rss_MB"] = static_cast<double>(peak) / 1024;
}

BENCHMARK(BM_AnonymousSoapPeak)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
