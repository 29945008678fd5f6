/*
 * Converts account privileges between three shapes: the stored text such as "read *,write acl", a
 * cpConfig that holds for each command a comma-separated list of arguments, and the grid of check
 * boxes in the account form. The cpConfig is the middle step: SettingsFromExtra and
 * SettingsFromPost fill it, HTMLFromSettings and ExtraFromSettings read it. Commands and arguments
 * come from two tables that also set the order of rows, columns and written entries.
 * ValidPrivilegePair decides which combinations the grid offers and AddCmdArg accepts.
 */
#include "pages/admin/Privileges.h"

#include <strings.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "base/RunTime.h"
#include "base/cpLog.h"
#include "web/CgiPost.h"
#include "web/Request.h"

const char* const kPrivilegeCommands[4] = {"read", "write", "approve", "sync"};
const char* const kPrivilegeArguments[3] = {"device", "acl", "admin"};

namespace {

typedef std::vector<std::string> Words;

// The pieces of text between separators, without empty ones.
Words SplitDropEmpty(const std::string& text, char separator) {
  Words pieces;
  size_t from = 0;
  // Running up to and including the size lets the last piece be taken; the step past its end then
  // stops the loop. "read,,write" gives two pieces, and an empty text gives none.
  while (from <= text.size()) {
    size_t end = text.find(separator, from);
    if (end == std::string::npos) end = text.size();
    if (end > from) pieces.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  return pieces;
}

std::string Join(const Words& pieces, const char* separator) {
  std::string text;
  // The separator depends on text already being there, so pieces must not be empty: a leading
  // empty one would vanish without its separator.
  for (const std::string& piece : pieces) text += (text.empty() ? "" : separator) + piece;
  return text;
}

Words ArgumentsOf(const cpConfig& settings, const char* command) {
  return SplitDropEmpty(settings.GetConfigValue(command, ""), ',');
}

bool Holds(const Words& pieces, const std::string& piece) {
  for (const std::string& held : pieces)
    if (held == piece) return true;
  return false;
}

std::string Trimmed(const std::string& text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && isspace(static_cast<unsigned char>(text[first]))) ++first;
  while (last > first && isspace(static_cast<unsigned char>(text[last - 1]))) --last;
  return text.substr(first, last - first);
}

// The words of an entry, any white space separating them.
Words EntryWords(std::string entry) {
  for (char& c : entry)
    if (isspace(static_cast<unsigned char>(c))) c = ' ';
  return SplitDropEmpty(entry, ' ');
}

void AddEveryPair(cpConfig& settings) {
  // AddCmdArg drops the invalid pairs, so "sync" ends up with "device" only and "approve" with
  // "acl" only.
  for (const char* command : kPrivilegeCommands)
    for (const char* argument : kPrivilegeArguments) AddCmdArg(settings, command, argument);
}

// One entry of the text; false when it was "*", which ends the reading.
bool ReadEntry(cpConfig& settings, const std::string& entry) {
  cpLog(7, "allowed: %s", entry.c_str());
  Words words = EntryWords(entry);
  // A closing "*" means the same as leaving the argument out: "read *" shrinks to "read" and gets
  // every argument, while a lone "*" leaves no words and grants every valid pair.
  if (!words.empty() && words.back() == "*") words.pop_back();
  if (words.empty()) {
    cpLog(7, "wildcard all");
    AddEveryPair(settings);
    return false;
  }
  const std::string& command = words[0];
  cpLog(7, "command %s argument %s", command.c_str(), words.size() > 1 ? words[1].c_str() : "");
  if (words.size() > 1) {
    cpLog(7, "arg %s", words[1].c_str());
    AddCmdArg(settings, command.c_str(), words[1].c_str());
  } else {
    cpLog(7, "wildcard arg");
    // Set directly and not through AddCmdArg, so it replaces the command's earlier arguments and
    // skips the pair check: "sync *" holds all three arguments, which ExtraFromSettings writes as
    // "sync *" again.
    settings.SetConfigValue(command, Join(Words(std::begin(kPrivilegeArguments), std::end(kPrivilegeArguments)), ","));
  }
  return true;
}

}  // namespace

bool ValidPrivilegePair(const char* command, const char* argument) {
  if (strcmp(command, "sync") == 0) return strcmp(argument, "device") == 0;
  if (strcmp(command, "approve") == 0) return strcmp(argument, "acl") == 0;
  return true;
}

bool HasCmdArg(const cpConfig& settings, const char* command, const char* argument) {
  cpLog(7, "HasCmdArg %s %s", command, argument);
  cpLog(7, "settings cmd = %s", settings.GetConfigValue(command, ""));
  return Holds(ArgumentsOf(settings, command), argument);
}

void AddCmdArg(cpConfig& settings, const char* command, const char* argument) {
  cpLog(7, "AddCmdArg %s %s", command, argument);
  if (!ValidPrivilegePair(command, argument)) return;
  Words arguments = ArgumentsOf(settings, command);
  // Keeps each argument once, however often the text repeats it.
  if (Holds(arguments, argument)) return;
  arguments.push_back(argument);
  settings.SetConfigValue(command, Join(arguments, ","));
}

cpString ExtraFromSettings(const cpConfig& settings) {
  cpLog(7, "ExtraFromSettings()");
  Words entries;
  for (const char* command : kPrivilegeCommands) {
    Words arguments = ArgumentsOf(settings, command);
    // Only a command holding all three arguments is shortened to "*". With read on
    // "device,acl,admin" and write on "acl" the text becomes "read *,write acl"; a command without
    // arguments writes nothing.
    bool all = !arguments.empty();
    for (const char* argument : kPrivilegeArguments) all = all && Holds(arguments, argument);
    if (all) arguments = {"*"};
    for (const std::string& argument : arguments) entries.push_back(std::string(command) + " " + argument);
  }
  return cpString(Join(entries, ","));
}

void SettingsFromExtra(cpConfig& settings, const char* extra) {
  cpLog(7, "SettingsFromExtra()");
  Words entries;
  for (const std::string& piece : SplitDropEmpty(extra != nullptr ? extra : "", ',')) {
    std::string entry = Trimmed(piece);
    if (!entry.empty()) entries.push_back(entry);
  }
  settings.clear();
  cpLog(7, "for");
  for (const std::string& entry : entries)
    if (!ReadEntry(settings, entry)) break;
}

Markup HTMLFromSettings(const cpConfig& settings) {
  cpLog(7, "HTMLFromSettings");
  Markup html("<table cellspacing='0'>\n<tr><td>&nbsp;</td>");
  for (const char* argument : kPrivilegeArguments) html += Markup("<th class='authpriv'>") + argument + "</th>";
  html += "</tr>";
  const bool approval = UseApproval();
  for (const char* command : kPrivilegeCommands) {
    // With this row left out its boxes cannot be posted, which is why KeepUnshownPrivileges
    // exists.
    if (strcmp(command, "approve") == 0 && !approval) continue;
    html += Markup("<tr><th class='authpriv'>") + command + "</th>";
    for (const char* argument : kPrivilegeArguments) {
      html += "<td class='authpriv' align='center'>";
      if (ValidPrivilegePair(command, argument)) {
        // The name, such as "read_device", must be built the same way as in SettingsFromPost.
        html += Markup("<input type='checkbox' name='") + command + "_" + argument + "'";
        if (HasCmdArg(settings, command, argument)) html += " checked='checked'";
        html += "/>";
      } else {
        html += "&nbsp;";
      }
      html += "</td>\n";
    }
    html += "</tr>\n";
  }
  return html + "</table>\n";
}

void SettingsFromPost(Request& request, cpConfig& settings) {
  cpLog(7, "SettingsFromPost");
  // The posted grid holds privileges and the request token; the body itself
  // stays out of the log.
  settings.clear();
  for (const char* command : kPrivilegeCommands) {
    for (const char* argument : kPrivilegeArguments) {
      std::string name = std::string(command) + "_" + argument;
      cpLog(7, "Checking for %s", name.c_str());
      // The boxes carry no value attribute, so browsers post "on" for a ticked one and nothing for
      // the rest.
      if (strcasecmp(request.Post().GetItem(name.c_str(), ""), "on") == 0) AddCmdArg(settings, command, argument);
    }
  }
}

// While approval is not required, the form has no "approve" row, so a save would silently drop
// that privilege. An account stored with "read *,approve acl" therefore gets "approve acl" added
// back to what was posted. When the row is shown, the posted boxes alone decide.
void KeepUnshownPrivileges(cpConfig& posted, const char* storedExtra) {
  if (UseApproval()) return;
  cpConfig stored;
  SettingsFromExtra(stored, storedExtra);
  for (const char* argument : kPrivilegeArguments)
    if (HasCmdArg(stored, "approve", argument)) AddCmdArg(posted, "approve", argument);
}

Markup PrivilegeArgumentHelp() {
  return Markup(
      "<b>device:</b> includes devices, interfaces, trackers,<br/>deployment logs, deployment reports, and "
      "schedules<br/><b>acl:</b> includes ACLs, networks, services, groups,<br/>ACL tests, ACL logs and ACL "
      "reports<br/><b>admin:</b> includes global device account, email notifcations and administrative "
      "tasks<br/>includes user settings in 'db' or 'unix' AuthType mode");
}
