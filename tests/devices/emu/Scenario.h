#ifndef VANTREL_TESTS_DEVICES_EMU_SCENARIO_H
#define VANTREL_TESTS_DEVICES_EMU_SCENARIO_H

#include <regex.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

// A device family's command line as data, read from a scenario file:
//
//   # comment
//   prompt exec "router1>"             the prompt shown in a mode
//   start exec                         the mode after login
//   banner "text"                      a line shown before the first prompt
//   copyprompt ROLE "text"             a question of a copy by "scp:", in the
//                                      order asked; ROLE is what it asks for:
//                                      host, port, file, user or password
//   include "other.scn"                the lines of another scenario file here
//   on exec,enable is "show version"   a rule: modes (or *), how the line is
//     file show-version.txt            matched (is, prefix, regex: POSIX ERE)
//     say "text"                       and the indented actions it runs
//
// Actions: say TEXT (one output line); file NAME (a file beside the scenario,
// shown line by line); mode NAME; password PROMPT EXPECTED DENIED (reads a
// line without echo; a wrong one shows DENIED and ends the rule); ask PROMPT
// [EXPECTED DENIED] (the same with echo, for a device's questions); close
// [STATUS] (ends the session); copy [FILE] (the line is a copy command the
// device carries out itself: from or to tftp:// and scp:// URLs, the
// password asked for scp, or "scp:" with the copy prompts asked one a line;
// FILE is
// what an upload sends); write FILE NAME and append FILE NAME (a file beside
// the scenario written to, or added to, NAME in the login's home, as a device
// saves its configuration); run INPUT PROGRAM [ARG...] (runs the program with
// the home's file INPUT as its input and shows what it prints, as a host runs
// a command); junos OPERATION (load, show, delete, commit or rollback: the
// line acts on the Junos configuration of JunosConfig.h and shows its
// answer); running [MISSING] (the line changes the firewall configuration of
// RunningConfig.h; MISSING, with %s for the list's name, is shown where the
// line removes a list the firewall does not hold); ios OPERATION (apply, stack, save, show, include,
// accounting or lists: the line acts on the router configuration of IosConfig.h); netscreen OPERATION SEED
// (load, show, apply or save: the line acts on the firewall configuration of
// NetscreenConfig.h, seeded from the file SEED; netscreen exit SEED QUESTION
// MODE: a firewall whose configuration differs from the one saved asks
// QUESTION and goes to MODE, else the session ends); shell [PREFIX] (the line, without
// PREFIX, runs in /bin/sh in the login's home, the programs of the folder
// "host-bin" beside the scenario first on the path, as a host's shell runs
// it, and what it prints is shown); delete (the line's last word names a
// file of the device's own file system, flash: or disk:/, kept in the login's
// home: it is removed, or an error shown when there is none). Rules are tried in file order;
// the first match runs. Texts are "quoted", with \" \\ \r \n \t escapes.

struct ScenarioAction {
  std::string verb;
  std::vector<std::string> args;
};

struct ScenarioRule {
  std::vector<std::string> modes;  // empty: every mode
  std::string how;                 // is, prefix or regex
  std::string pattern;
  std::shared_ptr<regex_t> regex;
  std::vector<ScenarioAction> actions;

  bool Matches(const std::string& mode, const std::string& line) const;
};

class Scenario {
 public:
  // False with a message naming the file and line for anything not understood.
  bool Load(const std::string& path, std::string& error);

  const std::string& StartMode() const { return mStart; }
  const std::vector<std::string>& Banner() const { return mBanner; }
  // The questions of a copy by "scp:", role and text, in order; without
  // copyprompt lines the router's host, file, user and password.
  std::vector<std::pair<std::string, std::string>> CopyPrompts() const;
  // The prompt of a mode; "" for a mode without one.
  std::string Prompt(const std::string& mode) const;
  // The first rule for the line in the mode, or null.
  const ScenarioRule* Find(const std::string& mode, const std::string& line) const;
  // A file named by a file action, beside the scenario file.
  std::string FilePath(const std::string& name) const { return mFolder + name; }
  // Where file actions and includes look, for a scenario kept apart from its
  // files; set before Load, else the scenario's own folder.
  void SetFileFolder(const std::string& folder) { mFolder = folder; }

 private:
  bool ReadFile(const std::string& path, std::string& error);
  bool ParseLine(const std::vector<std::string>& words, bool indented, std::string& error);
  bool AddRule(const std::vector<std::string>& words, std::string& error);

  std::string mFolder;
  std::string mStart;
  std::vector<std::string> mBanner;
  std::vector<std::pair<std::string, std::string>> mCopyPrompts;
  std::map<std::string, std::string> mPrompts;
  std::vector<ScenarioRule> mRules;
  int mIncludes = 0;
};

// Splits a scenario line into words and "quoted" texts. False for an
// unterminated quote or an unknown escape.
bool SplitScenarioLine(const std::string& line, std::vector<std::string>& words);

#endif
