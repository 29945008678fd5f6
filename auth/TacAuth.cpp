#include "auth/TacAuth.h"

#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "auth/RadAuth.h"
#include "base/AuthSettings.h"
#include "base/cpConfig.h"
#include "base/cpLog.h"
#include "base/cpStringArray.h"

namespace {

constexpr int kMaxServerKeys = 10;
const char kMoreData[] = "SOMEDATA";

// Adds the servers of the TacServer keys; false only when all ten are set
// and every one is wrong.
bool ConfigureServers(tac_handle* h) {
  tac_allow_unencrypted(h, gAuthConfig->GetConfigBoolValue("TacAllowUnencrypted", false));
  int failures = 0;
  for (int n = 1; n <= kMaxServerKeys; ++n) {
    const char* line = gAuthConfig->GetConfigValueWithPrefix("TacServer", n, /*fallback=*/false, "");
    if (tac_config(h, line) == 0) continue;
    cpWarning("tac_config: %s", tac_strerror(h));
    ++failures;
  }
  if (failures < kMaxServerKeys) return true;
  cpWarning("config error");
  return false;
}

// Answers the server's question with the text; the server message is fetched
// and dropped.
bool Answer(tac_handle* h, const char* text) {
  char* message = tac_get_msg(h);
  if (message == nullptr) {
    cpWarning("tac_get_msg: %s", tac_strerror(h));
    return false;
  }
  free(message);
  if (tac_set_msg(h, text) == 0) return true;
  cpWarning("tac_set_msg: %s", tac_strerror(h));
  return false;
}

void ReportServerError(tac_handle* h) {
  size_t length = 0;
  char* data = tac_get_data(h, &length);
  if (data != nullptr && length > 0)
    cpWarning("tac_send_authen: server detected error: %s", data);
  else
    cpWarning("tac_send_authen: server detected error");
  free(data);
}

// Runs the exchange until the server decides: PASS answers true.
bool Converse(tac_handle* h, const char* login, const char* password) {
  for (;;) {
    int result = tac_send_authen(h);
    if (result < 0) {
      cpWarning("tac_send_authen: %s", tac_strerror(h));
      return false;
    }
    bool answered = false;
    switch (result & 0xFF) {
      case kTacAuthenPass:
        return true;
      case kTacAuthenFail:
        return false;
      case kTacAuthenGetData:
        answered = Answer(h, kMoreData);
        break;
      case kTacAuthenGetUser:
        answered = Answer(h, login);
        break;
      case kTacAuthenGetPass:
        answered = Answer(h, password);
        break;
      case kTacAuthenError:
        ReportServerError(h);
        return false;
      default:
        cpWarning("tac_send_authen: unexpected status %#x", result & 0xFF);
        return false;
    }
    if (!answered) return false;
  }
}

}  // namespace

bool TacCheckAuthentication(const char* login, const char* password, tac_handle** handle) {
  *handle = nullptr;
  tac_handle* h = tac_open();
  if (h == nullptr) {
    cpWarning("tac_open failed");
    return false;
  }
  bool accepted = ConfigureServers(h) && tac_create_authen(h, kTacActionLogin, kTacTypeAscii, kTacServiceLogin) == 0 &&
                  tac_set_user(h, login) == 0 && Converse(h, login, password);
  // The password went out in the last user message; it stays in no handle.
  tac_set_msg(h, nullptr);
  if (!accepted) {
    tac_close(h);
    return false;
  }
  *handle = h;
  return true;
}

namespace {

// AV 0 "service=shell", then "cmd=" with the first word or "cmd*" for none,
// then "cmd-arg=" with each further word.
bool SetCommandAvs(tac_handle* h, const cpStringArray& command) {
  bool ok = tac_set_av(h, 0, "service=shell") == 0;
  if (command.empty()) {
    cpDebug("Auth: cmd*");
    return ok && tac_set_av(h, 1, "cmd*") == 0;
  }
  for (uint32_t i = 0; ok && i < command.size(); ++i) {
    cpDebug(i == 0 ? "Auth: cmd=%s" : "Auth: cmd-arg=%s", command.Get(i));
    std::string av = std::string(i == 0 ? "cmd=" : "cmd-arg=") + command.Get(i);
    ok = tac_set_av(h, static_cast<int>(i) + 1, av.c_str()) == 0;
  }
  return ok;
}

bool LevelGranted(tac_handle* h, int requested) {
  cpDebug("Auth: checking level");
  int returned = 1;
  char* value = tac_get_av_value(h, "priv-lvl");
  if (value != nullptr) {
    cpDebug("Auth: Tac server returned priv-lvl %s", value);
    returned = atoi(value);
    free(value);
  } else {
    cpDebug("Auth: retnum is NULL");
  }
  cpDebug("Auth: return_level is %d", returned);
  return requested <= returned;
}

}  // namespace

bool TacCheckAuthorization(tac_handle* h, const char* login, cpStringArray& command) {
  std::string shown;
  command.Join(shown, " ");
  cpDebug("TacCheckAuthorization: %s", shown.c_str());
  if (tac_create_author(h, kTacMethodTacacsPlus, kTacTypeAscii, kTacServiceLogin) != 0 || tac_set_user(h, login) != 0)
    return false;
  int requested = 1;
  bool privilegeRequest = TakePrivilegeRequest(command, requested);
  if (privilegeRequest) cpDebug("Auth: priv-lvl request");
  if (privilegeRequest) cpDebug("priv-lvl of %d requested", requested);
  if (!SetCommandAvs(h, command)) return false;
  if (tac_set_priv(h, requested) != 0) {
    cpDebug("Auth: error: tach_set_priv");
    return false;
  }
  int result = tac_send_author(h);
  if (result < 0) {
    cpDebug("Auth: error: tac_send_author");
    return false;
  }
  if ((result & 0xFF) != kTacAuthorPassAdd && (result & 0xFF) != kTacAuthorPassRepl) {
    cpDebug("Auth: status not add or repl");
    return false;
  }
  int count = result >> 8;
  cpDebug("Auth: av(n=%d)", count);
  for (int i = 0; i < count; ++i) {
    char* av = tac_get_av(h, i);
    cpDebug("Auth: - %s", av != nullptr ? av : "");
    free(av);
  }
  if (privilegeRequest && !LevelGranted(h, requested)) return false;
  cpDebug("Auth: authorized");
  return true;
}
