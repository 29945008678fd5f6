#ifndef VANTREL_WEB_RELOADPAGE_H
#define VANTREL_WEB_RELOADPAGE_H

#include <string>

#include "web/BackgroundPage.h"

// A section of a page that the browser reloads by polling: each poll runs
// Main inside the request and answers the section's chunks with the script
// chunk that asks for the next poll. No process and no files: the chunks
// gather in memory. The name (ASCII letters and digits) is the section's
// token, so a poll for another section gets no answer from it.
class ReloadPage : public BackgroundPage {
 public:
  // repeat is kept with the page; the pause between reloads is the browser's.
  ReloadPage(CgiEnv& env, double repeat, const std::string& name);
  ~ReloadPage() override;

  // True for the request that shows the whole page.
  bool InMainPage() const { return Foreground(); }

  // Without show nothing is added; there is no save file.
  bool AppendData(const Markup& data, const std::string& id, bool show, bool save) override;
  bool ReplaceData(const Markup& data, const std::string& id, bool show, bool save) override;
  bool RunJavascript(const std::string& script) override;
  void Dispatch() override;

 protected:
  // The answer after the status character.
  const std::string& Output() const { return mOutput; }

 private:
  std::string mOutput;
};

// The answer to one command a page's script sends: the handler does the work,
// adds its chunks and calls Dispatch, which answers them once, with no poll.
class CommandPage : public ReloadPage {
 public:
  explicit CommandPage(CgiEnv& env);
  ~CommandPage() override;

  int Main() override { return 0; }
  void Dispatch() override;
};

#endif
