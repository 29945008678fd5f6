/*
 * Checks logins against RADIUS servers and later decides what a logged-in user may run.
 * RadCheckAuthentication opens a handle, adds the configured servers, builds and sends one
 * Access-Request and closes the handle again. On acceptance RadCacheAuthorization copies the
 * useful reply attributes into the caller's array. RadCheckAuthorization later works from that
 * array alone, so the login check must have filled it first.
 */
#include "auth/RadAuth.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "auth/AuthPeer.h"
#include "auth/CommandAllowed.h"
#include "base/AuthSettings.h"
#include "base/cpConfig.h"
#include "base/cpLog.h"
#include "base/cpString.h"
#include "base/cpStringArray.h"
#include "base/cpsStrings.h"

namespace {

// Equal to the number of servers a handle of RadClient.cpp can hold; with more keys than that,
// rad_add_server would fail and the login with it.
constexpr int kMaxServerKeys = 10;
constexpr int kDefaultTimeout = 5;
constexpr int kDefaultTries = 3;
constexpr uint32_t kCiscoVendor = 9;
constexpr int kCiscoAvPair = 1;
constexpr uint32_t kServiceLogin = 1;

// Adds the servers of the RadServer keys; false when one cannot be added or
// none is configured.
bool AddConfiguredServers(RadHandle* h) {
  int timeout = gAuthConfig->GetConfigValue("RadTimeout", kDefaultTimeout);
  int tries = gAuthConfig->GetConfigValue("RadTries", kDefaultTries);
  // One server that cannot be added makes the whole answer false, but the loop goes on so that the
  // log shows the trouble with later ones too.
  bool ok = true;
  int configured = 0;
  for (int n = 1; n <= kMaxServerKeys; ++n) {
    const char* value = gAuthConfig->GetConfigValueWithPrefix("RadServer", n, /*fallback=*/false, "");
    // Unset numbers are skipped, so RadServer1 and RadServer3 work without a RadServer2.
    if (value == nullptr || *value == '\0') continue;
    ++configured;
    RadServerLine line;
    ParseRadServer(value, line);
    // The secret stays out of the log: the log is read by more people than may log in.
    cpDebug("Server %s port %d", line.host.c_str(), line.port);
    if (rad_add_server(h, line.host.c_str(), line.port, line.secret.c_str(), timeout, tries) != 0) {
      cpDebug("rad_add_server failed");
      ok = false;
    }
    // The handle has its own copy of the secret by now, which rad_close wipes; this one is no
    // longer needed.
    WipeText(line.secret);
    cpDebug("added server");
  }
  if (configured == 0) {
    cpDebug("No radius servers!");
    ok = false;
  }
  cpDebug("added servers");
  return ok;
}

bool Exchange(RadHandle* h, const char* login, cpStringArray& attributes) {
  int code = rad_send_request(h);
  cpDebug("Sent radius request");
  switch (code) {
    case kRadAccessAccept:
      return RadCacheAuthorization(attributes, h, login);
    case kRadAccessReject:
      cpDebug("Radius rejection");
      return false;
    // No answer to a challenge is sent: the login is refused just as on a rejection.
    case kRadAccessChallenge:
      cpDebug("Radius challenge");
      return false;
    default:
      if (code < 0)
        cpDebug("rad_send_request: %s Radius failure", rad_strerror(h));
      else
        cpDebug("Unexpected return from rad_send_request");
      return false;
  }
}

int ReportBuildError(RadHandle* h, const char* call) {
  cpDebug("%s: %s", call, rad_strerror(h));
  return -1;
}

}  // namespace

// The value "radius1:1645 'my key'" gives the host radius1, the port 1645 and the secret "my key".
// Without white space the whole value is the server and the secret is empty.
void ParseRadServer(const char* value, RadServerLine& line) {
  std::string text(value);
  size_t blank = text.find_first_of(" \t\r\n\f\v");
  std::string server = text.substr(0, blank);
  line.secret = blank == std::string::npos ? "" : text.substr(blank);
  // The text still holds the secret, so it is wiped once both parts have been copied out.
  WipeText(text);
  cpsStripLeadingSpace(line.secret);
  cpsStripTrailingSpace(line.secret);
  size_t length = line.secret.size();
  // A secret of one character cannot be a quoted pair, so a lone quote is kept as the secret
  // itself.
  char quote = length > 1 ? line.secret[0] : '\0';
  if ((quote == '\'' || quote == '"') && line.secret[length - 1] == quote) line.secret = line.secret.substr(1, length - 2);
  size_t colon = server.find(':');
  line.host = server.substr(0, colon);
  line.port = 0;
  if (colon == std::string::npos) return;
  long port = strtol(server.c_str() + colon + 1, nullptr, 10);
  // Port 70000 is out of range and becomes 0, as does text without leading digits; rad_add_server
  // then uses the default port.
  line.port = port < 0 || port > 65535 ? 0 : static_cast<int>(port);
}

// The login must not be null, because it is compared with the User-Name of the reply.
bool RadCheckAuthentication(const char* login, const char* password, cpStringArray& attributes) {
  RadHandle* h = rad_auth_open();
  if (h == nullptr) return false;
  bool ok = AddConfiguredServers(h);
  if (ok && rad_create_request(h, kRadAccessRequest) != 0) {
    cpDebug("rad_create_request failed");
    ok = false;
  }
  cpDebug("created request");
  // build_access_request creates the request anew, so the packet sent has the identifier and
  // authenticator made there.
  if (ok && build_access_request(h, login, password, nullptr, nullptr, 0) != 0) {
    cpDebug("build_access_request failed");
    ok = false;
  }
  cpDebug("built access request");
  if (ok) ok = Exchange(h, login, attributes);
  cpDebug("rad_close");
  // Reached on success and failure alike once the handle is open, so that the socket is closed and
  // the secrets are wiped.
  rad_close(h);
  return ok;
}

// A null login, password or state leaves its attribute out. A null nasIdentifier is replaced by
// the host name, and if that cannot be had, the attribute is left out too.
int build_access_request(RadHandle* h, const char* login, const char* password, const char* nasIdentifier,
                         const void* state, size_t stateLength) {
  if (rad_create_request(h, kRadAccessRequest) != 0) return ReportBuildError(h, "rad_create_request");
  char host[256];
  if (nasIdentifier == nullptr && gethostname(host, sizeof host) == 0) {
    // gethostname need not terminate a name that it had to cut.
    host[sizeof host - 1] = '\0';
    nasIdentifier = host;
  }
  if (login != nullptr && rad_put_string(h, kRadUserName, login) != 0) return ReportBuildError(h, "rad_put_string");
  if (password != nullptr && rad_put_string(h, kRadUserPassword, password) != 0)
    return ReportBuildError(h, "rad_put_string");
  if (nasIdentifier != nullptr && rad_put_string(h, kRadNasIdentifier, nasIdentifier) != 0)
    return ReportBuildError(h, "rad_put_string");
  if (state != nullptr && rad_put_attr(h, kRadState, state, stateLength) != 0)
    return ReportBuildError(h, "rad_put_attr");
  if (rad_put_int(h, kRadServiceType, kServiceLogin) != 0) return ReportBuildError(h, "rad_put_int");
  // The value is not known yet: this reserves its 16 bytes, and they are computed when the
  // finished packet is sent.
  if (rad_put_attr(h, kRadMessageAuthenticator, nullptr, 0) != 0) return ReportBuildError(h, "rad_put_attr");
  return 0;
}

namespace {

void KeepText(cpStringArray& attributes, const void* value, size_t length) {
  char* text = rad_cvt_string(value, length);
  // Push takes over the allocated text unless it answers null; then it is freed here.
  if (text != nullptr && attributes.Push(text) == nullptr) free(text);
}

void KeepVendorPair(cpStringArray& attributes, const void* value, size_t length) {
  cpDebug("vendor specific");
  uint32_t vendor = 0;
  // Value and length are this function's own copies, so moving them on to the vendor's part does
  // not disturb the caller.
  int type = rad_get_vendor_attr(&vendor, &value, &length);
  if (type < 0) return;
  cpDebug("vendtype %d vendor %u attrlen %zu", type, vendor, length);
  if (vendor == kCiscoVendor && type == kCiscoAvPair && length > 0) KeepText(attributes, value, length);
}

}  // namespace

bool RadCacheAuthorization(cpStringArray& attributes, RadHandle* h, const char* login) {
  cpDebug("RadCacheAuthorization");
  const void* value = nullptr;
  size_t length = 0;
  int type;
  // Value points into the handle's response buffer, so what is to outlive rad_close must be
  // copied, as KeepText does.
  while ((type = rad_get_attr(h, &value, &length)) > 0) {
    cpDebug("attrtype %d attrlen %zu", type, length);
    // A reply need not name the user; if it does, the name must equal the login exactly, including
    // case.
    if (type == kRadUserName) {
      char* name = rad_cvt_string(value, length);
      if (name == nullptr) {
        cpDebug("Not enough memory");
        return false;
      }
      bool same = strcmp(name, login) == 0;
      free(name);
      if (!same) {
        cpDebug("Username mismatch");
        return false;
      }
    } else if (type == kRadVendorSpecific) {
      KeepVendorPair(attributes, value, length);
    } else if (type == kRadCallbackId) {
      std::string text(static_cast<const char*>(value), length);
      cpDebug("callback id %s", text.c_str());
      KeepText(attributes, value, length);
    } else if (type == kRadServiceType && length >= 4) {
      const auto* bytes = static_cast<const unsigned char*>(value);
      cpDebug("service type %u", static_cast<uint32_t>(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3]);
    }
  }
  return true;
}

bool TakePrivilegeRequest(cpStringArray& command, int& level) {
  if (command.empty() || strncmp(command.Get(0), "priv-lvl", 8) != 0) return false;
  // The text is copied before its element is deleted. From "priv-lvl 7" it is " 7", stripped to
  // "7"; from "priv-lvl" alone it is empty, and the next element supplies the level.
  std::string text(command.Get(0) + 8);
  command.DeleteIndex(0);
  cpsStripLeadingSpace(text);
  cpsStripTrailingSpace(text);
  if (text.empty() && !command.empty()) {
    text = command.Get(0);
    command.DeleteIndex(0);
  }
  level = atoi(text.c_str());
  return true;
}

namespace {

// The user's level and allowed-commands list from the kept key=value texts.
void ReadKeptAttributes(const cpStringArray& attributes, int& userLevel, std::string& allowed) {
  userLevel = 0;
  for (uint32_t i = 0; i < attributes.size(); ++i) {
    cpStringArray parts;
    parts.AddSplit(attributes.Get(i), "=");
    // Only texts that split into exactly a key and a value are used.
    if (parts.size() != 2) continue;
    cpDebug("authorization: %s=%s", parts.Get(0), parts.Get(1));
    // The last level in the array wins, whereas allowed commands add up: show and ping from two
    // texts become ",show,ping".
    if (strcmp(parts.Get(0), "shell:priv-lvl") == 0) userLevel = atoi(parts.Get(1));
    if (strcmp(parts.Get(0), "allowcmds") == 0) (allowed += ",") += parts.Get(1);
  }
}

}  // namespace

bool RadCheckAuthorization(cpStringArray& attributes, const char* /*login*/, cpStringArray& command) {
  cpDebug("RadCheckAuthorization");
  int requested = 1;
  bool privilegeRequest = TakePrivilegeRequest(command, requested);
  if (privilegeRequest) cpDebug("priv-lvl request");
  if (privilegeRequest) cpDebug("priv-lvl of %d requested", requested);
  int userLevel;
  std::string allowed;
  ReadKeptAttributes(attributes, userLevel, allowed);
  if (!privilegeRequest) return CommandAllowed(allowed.c_str(), command);
  // A kept level of 15 grants a request for 7; without a kept level the user counts as 0, and 7 is
  // denied.
  bool granted = userLevel >= requested;
  cpDebug(granted ? "authorized" : "denied");
  return granted;
}
