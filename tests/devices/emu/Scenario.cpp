/*
 * Turns a scenario's text into prompts, banner lines and an ordered list of rules, then finds the
 * rule that answers a line typed in a given mode. Load passes each file to ReadFile, which splits
 * every line into words and gives them to ParseLine, and an "include" leads back into ReadFile. An
 * indented line is an action and joins the rule read last, so the order of lines matters. The
 * first error stops the reading and travels back with its file and line number.
 */
#include "tests/devices/emu/Scenario.h"

#include <algorithm>
#include <fstream>
#include <set>

namespace {

// Appends the character the escape stands for. An unknown code adds nothing and makes the whole
// line invalid.
bool Unescape(char code, std::string& out) {
  static const std::map<char, char> kEscapes = {{'"', '"'}, {'\\', '\\'}, {'r', '\r'}, {'n', '\n'}, {'t', '\t'}};
  auto found = kEscapes.find(code);
  if (found == kEscapes.end()) return false;
  out += found->second;
  return true;
}

// How many words each action takes: at least, at most.
const std::map<std::string, std::pair<size_t, size_t>> kActionArity = {
    {"say", {1, 1}}, {"file", {1, 1}}, {"mode", {1, 1}}, {"password", {3, 3}}, {"ask", {1, 3}}, {"close", {0, 1}},
    {"copy", {0, 1}}, {"write", {2, 2}}, {"append", {2, 2}}, {"run", {2, 9}}, {"junos", {1, 1}}, {"running", {0, 1}},
    {"ios", {1, 1}}, {"shell", {0, 1}}, {"netscreen", {2, 4}}, {"delete", {0, 0}}};

// What a copy's prompts ask for.
const std::set<std::string> kCopyRoles = {"host", "port", "file", "user", "password"};

}  // namespace

// Quotes let a word hold spaces or "#", and "" makes an empty word. On failure words holds only
// what was read before the fault.
bool SplitScenarioLine(const std::string& line, std::vector<std::string>& words) {
  words.clear();
  size_t at = 0;
  while (at < line.size()) {
    if (line[at] == ' ' || line[at] == '\t') {
      ++at;
      continue;
    }
    // "#" opens a comment only where a word could start, so a#b is one ordinary word.
    if (line[at] == '#') break;
    std::string word;
    if (line[at] != '"') {
      while (at < line.size() && line[at] != ' ' && line[at] != '\t') word += line[at++];
      words.push_back(word);
      continue;
    }
    bool closed = false;
    for (++at; at < line.size() && !closed;) {
      char c = line[at++];
      if (c == '"') {
        closed = true;
      } else if (c != '\\') {
        word += c;
      } else if (at >= line.size() || !Unescape(line[at++], word)) {
        // Reached for an unknown escape and for a backslash that ends the line with nothing after
        // it.
        return false;
      }
    }
    if (!closed) return false;
    words.push_back(word);
  }
  return true;
}

bool ScenarioRule::Matches(const std::string& mode, const std::string& line) const {
  // A rule without modes, written "*", holds in every mode.
  if (!modes.empty() && std::find(modes.begin(), modes.end(), mode) == modes.end()) return false;
  if (how == "is") return line == pattern;
  if (how == "prefix") return line.compare(0, pattern.size(), pattern) == 0;
  // Only AddRule's "regex" rules carry a compiled expression, so the other kinds must have
  // returned above. It may match anywhere in the line unless the pattern is anchored.
  return regexec(regex.get(), line.c_str(), 0, nullptr, 0) == 0;
}

bool Scenario::Load(const std::string& path, std::string& error) {
  size_t slash = path.rfind('/');
  // Taken from the main file and kept with its slash, "a/b/main" giving "a/b/". Names in nested
  // includes are resolved against this folder too, not against the file that includes them.
  if (mFolder.empty()) mFolder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  if (!ReadFile(path, error)) return false;
  // Checked after everything is read, so "start" may come before its "prompt" and either may come
  // from an included file.
  if (mStart.empty() || mPrompts.count(mStart) == 0) {
    error = path + ": no start mode with a prompt";
    return false;
  }
  return true;
}

bool Scenario::ReadFile(const std::string& path, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::vector<std::string> words;
    std::string reason;
    if (!SplitScenarioLine(line, words)) reason = "unterminated text or unknown escape";
    // Splitting drops the leading blanks, so the indent has to be taken from the raw line.
    bool indented = !line.empty() && (line[0] == ' ' || line[0] == '\t');
    // Blank and comment lines have no words and are passed over, so they may stand between a rule
    // and its actions.
    if (reason.empty() && !words.empty()) ParseLine(words, indented, reason);
    if (!reason.empty()) {
      error = path + ":" + std::to_string(number) + ": " + reason;
      return false;
    }
  }
  return true;
}

// error must be empty on entry, since the result is judged by whether it still is.
bool Scenario::ParseLine(const std::vector<std::string>& words, bool indented, std::string& error) {
  const std::string& verb = words[0];
  if (indented) {
    auto arity = kActionArity.find(verb);
    if (mRules.empty()) {
      error = "an action outside a rule";
    } else if (arity == kActionArity.end()) {
      error = "unknown action " + verb;
    } else if (words.size() - 1 < arity->second.first || words.size() - 1 > arity->second.second) {
      error = "wrong number of words for " + verb;
    } else {
      mRules.back().actions.push_back({verb, std::vector<std::string>(words.begin() + 1, words.end())});
    }
    return error.empty();
  }
  if (verb == "prompt" && words.size() == 3) {
    // A second prompt for the same mode replaces the first, whereas banner lines and copy prompts
    // pile up in order.
    mPrompts[words[1]] = words[2];
  } else if (verb == "start" && words.size() == 2) {
    mStart = words[1];
  } else if (verb == "copyprompt" && words.size() == 3 && kCopyRoles.count(words[1]) != 0) {
    mCopyPrompts.push_back({words[1], words[2]});
  } else if (verb == "banner" && words.size() == 2) {
    mBanner.push_back(words[1]);
  } else if (verb == "include" && words.size() == 2) {
    // Counts includes over the whole scenario, not their depth. The ninth is refused, which also
    // ends a file that includes itself.
    if (++mIncludes > 8) {
      error = "too many includes";
    } else if (!ReadFile(mFolder + words[1], error)) {
      // Each level adds its own place, as in "a/main:3: in ssh: a/ssh:7: unknown action x".
      error = "in " + words[1] + ": " + error;
    }
  } else if (verb == "on") {
    return AddRule(words, error);
  } else {
    error = "not understood: " + verb;
  }
  return error.empty();
}

bool Scenario::AddRule(const std::vector<std::string>& words, std::string& error) {
  static const std::set<std::string> kHows = {"is", "prefix", "regex"};
  if (words.size() != 4 || kHows.count(words[2]) == 0) {
    error = "a rule is: on MODES is|prefix|regex TEXT";
    return false;
  }
  ScenarioRule rule;
  // "exec,config" gives two modes: the comma at 4 moves start to 5, then the end at 11 moves it to
  // 12 and stops the loop. "*" skips the loop and leaves modes empty.
  for (size_t start = 0; words[1] != "*" && start <= words[1].size();) {
    size_t comma = words[1].find(',', start);
    if (comma == std::string::npos) comma = words[1].size();
    rule.modes.push_back(words[1].substr(start, comma - start));
    start = comma + 1;
  }
  rule.how = words[2];
  rule.pattern = words[3];
  if (rule.how == "regex") {
    regex_t* compiled = new regex_t;
    if (regcomp(compiled, rule.pattern.c_str(), REG_EXTENDED | REG_NOSUB) != 0) {
      // A failed regcomp leaves nothing for regfree to release, so only the memory is deleted.
      delete compiled;
      error = "bad regular expression " + rule.pattern;
      return false;
    }
    // Copies of the rule share the compiled expression, and the last one to go frees it. That
    // makes the copy into mRules below sound.
    rule.regex.reset(compiled, [](regex_t* done) {
      regfree(done);
      delete done;
    });
  }
  mRules.push_back(rule);
  return true;
}

std::vector<std::pair<std::string, std::string>> Scenario::CopyPrompts() const {
  // One "copyprompt" line is enough to replace the whole default list, so a scenario that sets any
  // must list all it needs.
  if (!mCopyPrompts.empty()) return mCopyPrompts;
  return {{"host", "Address or name of remote host []? "},
          {"file", "Remote file name []? "},
          {"user", "Remote username []? "},
          {"password", "Password: "}};
}

std::string Scenario::Prompt(const std::string& mode) const {
  auto found = mPrompts.find(mode);
  // An unknown mode has an empty prompt and is not an error.
  return found == mPrompts.end() ? "" : found->second;
}

// Rules are tried in the order read, so a narrow rule must come before a broad one that also fits.
// The result points into the scenario and must not outlive it.
const ScenarioRule* Scenario::Find(const std::string& mode, const std::string& line) const {
  for (const ScenarioRule& rule : mRules)
    if (rule.Matches(mode, line)) return &rule;
  return nullptr;
}
