#ifndef VANTREL_WEB_REQUEST_H
#define VANTREL_WEB_REQUEST_H

#include "web/CgiEnv.h"
#include "web/CgiPost.h"
#include "records/Settings.h"

class cpBuffer;
class cpStringArray;

// One web request as a page or a web-service operation reads it: the
// environment, query items and cookies (Env), the body (Post), the login it
// runs for and the user's settings. The CGI entry and
// the status daemon hand the process's request in (CgiRequest); a test
// or tool builds one of its own (OwnRequest). A Request refers to what it
// reads and owns none of it.
class Request {
 public:
  Request(CgiEnv& env, CgiPost& post, Settings& settings, bool& settingsChanged)
      : mEnv(&env), mPost(&post), mSettings(&settings), mSettingsChanged(&settingsChanged) {}

  CgiEnv& Env() const { return *mEnv; }
  CgiPost& Post() const { return *mPost; }
  Settings& UserSettings() const { return *mSettings; }
  // The settings changed: they are stored when the request ends.
  void SettingsChanged() const { *mSettingsChanged = true; }
  bool SettingsHaveChanged() const { return *mSettingsChanged; }
  void SettingsSaved() const { *mSettingsChanged = false; }
  // No user's settings: what a request has before its login's are read.
  void ForgetSettings() const;
  // The login the request runs for, as the web login established it.
  const char* Login() const;

  // Takes in a request another process forwarded: its environment (NAME=value
  // strings, used as scratch space) and its body, read as its own content
  // type says, never the previous request's. The settings are forgotten.
  void TakeIn(cpStringArray& environment, const cpBuffer& post) const;
  // Whether the status daemon runs the request for the process that took it.
  bool Forwarded() const { return mForwarded; }
  void SetForwarded() { mForwarded = true; }

 private:
  CgiEnv* mEnv;
  CgiPost* mPost;
  Settings* mSettings;
  bool* mSettingsChanged;
  bool mForwarded = false;
};

// The process's request: what the web server handed this process (or the
// status daemon took in for a forwarded page). Only the CGI entry and the
// daemon build it; every page and web helper is handed it.
Request CgiRequest();

// A request held in memory, with its own environment, body (empty until one
// is parsed into it) and settings.
class OwnRequest {
 public:
  OwnRequest();
  OwnRequest(const OwnRequest&) = delete;
  OwnRequest& operator=(const OwnRequest&) = delete;

  CgiEnv env;
  CgiPost post;
  Settings settings;
  bool settingsChanged = false;
  Request request;
};

#endif
