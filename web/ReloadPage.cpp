/*
 * Gathers a section's chunks in mOutput, then answers them as one string behind a status
 * character. A poll passes the token check, Main and the onload script in that order; a command's
 * Dispatch skips all three and sends just what its handler gathered.
 */
#include "web/ReloadPage.h"

ReloadPage::ReloadPage(CgiEnv& env, double repeat, const std::string& name) : BackgroundPage(env, "", 0, repeat) {
  mBackground = false;
  mName = name;
  if (mToken.empty()) mToken = name;
}

ReloadPage::~ReloadPage() {}

bool ReloadPage::AppendData(const Markup& data, const std::string& id, bool show, bool /*save*/) {
  if (show) mOutput += DataChunk(kAppendMark, data.Html(), id);
  return true;
}

bool ReloadPage::ReplaceData(const Markup& data, const std::string& id, bool show, bool /*save*/) {
  if (show) mOutput += DataChunk(kReplaceMark, data.Html(), id);
  return true;
}

bool ReloadPage::RunJavascript(const std::string& script) {
  mOutput += kScriptMark + script;
  return true;
}

void ReloadPage::Dispatch() {
  if (mToken != mName) return SendRefusal("No such section");
  // Main must run before the answer is built, as it fills mOutput; any nonzero result becomes "1".
  int result = Main();
  SendAnswer((result != 0 ? "1" : "0") + (kScriptMark + OnloadScript()) + mOutput);
}

CommandPage::CommandPage(CgiEnv& env) : ReloadPage(env, 0, "rlp") {}

CommandPage::~CommandPage() {}

void CommandPage::Dispatch() { SendAnswer("0" + Output()); }
