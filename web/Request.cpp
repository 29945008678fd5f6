#include "web/Request.h"

#include "records/LoginState.h"

const char* Request::Login() const { return GetCurrentLoginName(); }

void Request::ForgetSettings() const {
  *mSettings = Settings();
  *mSettingsChanged = false;
}

void Request::TakeIn(cpStringArray& environment, const cpBuffer& post) const {
  mEnv->Parse(environment);
  mPost->SetContentType(mEnv->GetEnvItem("CONTENT_TYPE", ""));
  mPost->Parse(post);
  ForgetSettings();
}

Request CgiRequest() { return Request(gCgiEnv, gCgiPost, gUserSettings, gUserSettingsChanged); }

// Its body starts empty: a lookup in a body never taken in would read
// standard input.
OwnRequest::OwnRequest() : request(env, post, settings, settingsChanged) { post.ParseString(""); }
