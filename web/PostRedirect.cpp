#include "web/PostRedirect.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "auth/SecretFile.h"
#include "base/InstallPaths.h"
#include "base/cpBuffer.h"
#include "base/cpDigest.h"
#include "base/cpLog.h"
#include "base/cpStringArray.h"
#include "records/LoginState.h"
#include "web/CgiEnv.h"
#include "web/CgiPage.h"
#include "web/Request.h"
#include "web/RequestRights.h"
#include "web/StdoutCapture.h"

const char kLoginRefusedItem[] = "loginrefused";
const char* const kOneShotItems[] = {"action", "token", "shown", kLoginRefusedItem, nullptr};

namespace {

const char kShownItem[] = "shown";
const size_t kIdBytes = 8;
// A kept answer is a page: far larger ones are downloads gone astray.
const off_t kMostKept = 16 * 1024 * 1024;

// One file per session, named by a digest of its code, so that the code
// itself never lies on disk; its first line is the id the address carries.
std::string KeptFile() {
  cpSHA512 digest;
  digest.String(GetCurrentSession());
  return TempDir() + "keptanswer" + digest.ToHex().substr(0, 32);
}

std::string NewId() {
  unsigned char bytes[kIdBytes];
  if (!SystemRandomBytes(bytes, sizeof bytes)) return "";
  cpBuffer buffer;
  buffer.assign(bytes, sizeof bytes);
  std::string id;
  buffer.ToHex(id);
  return id;
}

bool StartsWithNoCase(const std::string& text, size_t at, const char* prefix) {
  return strncasecmp(text.c_str() + at, prefix, strlen(prefix)) == 0;
}

// An answer split at its blank line; lines end in "\n" or "\r\n".
struct Answer {
  std::vector<std::string> header;
  std::string body;
};

Answer Split(const std::string& text) {
  Answer answer;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) break;
    answer.header.push_back(line);
  }
  if (at < text.size()) answer.body = text.substr(at);
  return answer;
}

bool HasLine(const Answer& answer, const char* name) {
  for (const std::string& line : answer.header)
    if (StartsWithNoCase(line, 0, name)) return true;
  return false;
}

// A whole page of the site's templates, not a fragment for a script, a
// download, or an answer that goes elsewhere by itself.
bool WholePage(const Answer& answer) {
  if (HasLine(answer, "Location:") || HasLine(answer, "Status:") || !HasLine(answer, "Content-type: text/html"))
    return false;
  size_t start = answer.body.find_first_not_of(" \t\r\n");
  return start != std::string::npos &&
         (StartsWithNoCase(answer.body, start, "<!DOCTYPE") || StartsWithNoCase(answer.body, start, "<html"));
}

// Cookies go out with the redirect; the kept page does not set them again
// over a later change.
std::string Join(const std::vector<std::string>& lines, bool cookies) {
  std::string text;
  for (const std::string& line : lines)
    if (StartsWithNoCase(line, 0, "Set-Cookie:") == cookies) text += line + "\n";
  return text;
}

bool Keep(const std::string& id, const Answer& answer) {
  return WriteSecretFile(KeptFile(), id + "\n" + Join(answer.header, /*cookies=*/false) + "\n" + answer.body);
}

void WriteRedirect(const Request& request, const std::string& id, const Answer& answer) {
  fputs("Status: 303 See Other\n", stdout);
  fputs(Join(answer.header, /*cookies=*/true).c_str(), stdout);
  CgiPage::Redirect(KeptAnswerAddress(request, id).c_str());
  fflush(stdout);
}

// The kept file, read without following a link, when it is a plain file of
// a page's size.
bool ReadKept(std::string& text) {
  int fd = open(KeptFile().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  bool plain = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMostKept;
  text.clear();
  char block[8192];
  ssize_t got = 0;
  while (plain && (got = read(fd, block, sizeof block)) > 0) text.append(block, static_cast<size_t>(got));
  close(fd);
  return plain && got == 0;
}

}  // namespace

bool PostRedirectApplies(const Request& request) {
  if (!RequestIsPost(request) || *request.Env().GetGetItem("token", "") != '\0') return false;
  // Browsers name a navigation; a script's request is told by the shape of
  // its answer where they do not.
  const char* mode = request.Env().GetEnvItem("HTTP_SEC_FETCH_MODE", "");
  return *mode == '\0' || strcasecmp(mode, "navigate") == 0;
}

void RunWithPostRedirect(const Request& request, const std::function<void()>& page) {
  StdoutCapture capture;
  if (!capture.Begin()) {
    cpLogError("post answered without a redirect: its output cannot be captured");
    return page();
  }
  page();
  const std::string text = capture.End();
  const Answer answer = Split(text);
  const std::string id = WholePage(answer) ? NewId() : "";
  if (!id.empty() && Keep(id, answer)) return WriteRedirect(request, id, answer);
  if (!id.empty()) cpLogError("post answered without a redirect: %s not written", KeptFile().c_str());
  fwrite(text.data(), 1, text.size(), stdout);
  fflush(stdout);
}

bool ShowKeptAnswer(const Request& request) {
  const std::string id = request.Env().GetGetItem(kShownItem, "");
  if (id.empty() || RequestIsPost(request)) return false;
  std::string text;
  const size_t lineEnd = ReadKept(text) ? text.find('\n') : std::string::npos;
  if (lineEnd == std::string::npos || text.compare(0, lineEnd, id) != 0 || lineEnd != id.size()) {
    request.Env().DelGetItem(kShownItem);
    return false;
  }
  fwrite(text.data() + lineEnd + 1, 1, text.size() - lineEnd - 1, stdout);
  fflush(stdout);
  return true;
}

std::string KeptAnswerAddress(const Request& request, const std::string& id) {
  return AddressAfterPost(request, kShownItem, id);
}

std::string AddressAfterPost(const Request& request, const std::string& item, const std::string& value) {
  cpStringArray except;
  for (const char* const* oneShot = kOneShotItems; *oneShot != nullptr; ++oneShot) except.PushCopy(*oneShot);
  std::string items = request.Env().GetItemsForLink(nullptr, &except);
  if (!value.empty()) items += (items.empty() ? "" : "&") + item + "=" + value;
  return items.empty() ? "vantrel" : "vantrel?" + items;
}
