/*
 * Keeps a firewall's configuration as plain text lines in mLines and reads them afresh into a View
 * whenever a question about their meaning comes up. Run loads the lines once, hands a set or unset
 * line to Apply, and writes the file only after Apply has accepted it. Apply checks the line
 * against the View first and edits mLines last, so a refusal leaves both memory and file as they
 * were. State goes through the same View to describe the policies by the values of their objects
 * rather than by name.
 */
#include "tests/devices/emu/NetscreenConfig.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "tests/devices/emu/RunningConfig.h"

namespace {

// Relative names, so both files lie in the current directory of the process.
const char kRunning[] = "netscreen-config";
const char kSaved[] = "netscreen-saved";

// The size check keeps a single quote character, which is both front and back, from being taken
// for a quoted word.
std::string Unquoted(const std::string& word) {
  return word.size() >= 2 && word.front() == '"' && word.back() == '"' ? word.substr(1, word.size() - 2) : word;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

// The line's words without their quotes.
std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(Unquoted(word));
  return words;
}

// least must be 2 or more, because the first two words are read once the size check has passed.
bool Is(const std::vector<std::string>& words, const char* verb, const char* kind, size_t least) {
  return words.size() >= least && words[0] == verb && words[1] == kind;
}

// One policy line in parts. The zones are held in lower case, object names as written, and id is
// "" when the line gives none.
struct Policy {
  std::string id, from, to, source, destination, service, action;
};

// "set policy [id N] from Z to Z SOURCE DESTINATION SERVICE ACTION...".
bool ReadPolicy(const std::vector<std::string>& words, Policy& policy) {
  if (!Is(words, "set", "policy", 3)) return false;
  // Index of "from": 4 after "id N", otherwise 2. From there eight words are needed, up to the
  // first word of the action, so a line with an id has at least 12.
  size_t at = words[2] == "id" ? 4 : 2;
  if (words.size() < at + 8 || words[at] != "from" || words[at + 2] != "to") return false;
  policy = {at == 4 ? words[3] : "", Lower(words[at + 1]), Lower(words[at + 3]), words[at + 4], words[at + 5],
            words[at + 6], ""};
  // Whatever follows the action stays part of it, as in "permit log".
  for (size_t i = at + 7; i < words.size(); ++i) policy.action += (policy.action.empty() ? "" : " ") + words[i];
  return true;
}

// The built-in objects: any, and the device's services, written in capitals.
bool BuiltIn(const std::string& name) {
  // "HTTP" and "Any" pass, while "Web-1" fails on its small letters and its digit.
  return Lower(name) == "any" ||
         (!name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return isupper(c) || c == '-'; }));
}

std::string MaskLength(const std::string& mask) {
  std::istringstream in(mask);
  int length = 0;
  for (std::string part; std::getline(in, part, '.');)
    for (unsigned byte = static_cast<unsigned>(atoi(part.c_str())); byte & 0x80; byte = (byte << 1) & 0xff) ++length;
  return std::to_string(length);
}

// Names become numbers so that "tcp" and "6" read alike. A protocol not listed here passes through
// as written.
std::string ProtocolNumber(const std::string& protocol) {
  if (protocol == "tcp") return "6";
  if (protocol == "udp") return "17";
  if (protocol == "icmp") return "1";
  return protocol;
}

// A parsed snapshot of the lines given to it. It does not follow later edits, so build a new one
// after changing them.
class View {
 public:
  explicit View(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) Read(Words(line));
  }
  // The address's value, or "" when the zone holds no such name.
  std::string Address(const std::string& zone, const std::string& name) const {
    for (const auto& address : mAddresses)
      if (address[0] == Lower(zone) && address[1] == name) return address[2];
    return "";
  }
  // A service may span several lines, the first defining it and the later ones adding to it with
  // "+". Their values are joined in line order, as in "6:0-65535:80-80+6:0-65535:443-443", and ""
  // means no such service.
  std::string Service(const std::string& name) const {
    std::string members;
    for (const auto& member : mServices)
      if (member.first == name) members += (members.empty() ? "" : "+") + member.second;
    return members;
  }
  const std::vector<Policy>& Policies() const { return mPolicies; }
  // The zone is compared as given with zones held in lower case, so the caller lowers it first. An
  // empty zone asks about a service instead of an address.
  bool Uses(const std::string& zone, const std::string& name) const {
    for (const Policy& policy : mPolicies)
      if ((policy.from == zone && policy.source == name) || (policy.to == zone && policy.destination == name) ||
          (zone.empty() && policy.service == name))
        return true;
    return false;
  }
  // An object a policy names, in the zone for an address.
  std::string Resolved(const std::string& zone, const std::string& name, bool service) const {
    // "any" comes first since it is valid for addresses and services alike. Capitals count as
    // built in only for a service, so an address named "DMZ" still has to be defined in its zone.
    if (Lower(name) == "any") return "any";
    if (service && BuiltIn(name)) return name;
    std::string value = service ? Service(name) : Address(zone, name);
    return value.empty() ? "?" : value;
  }
  // Gives 0 when there are no policies, so the first number handed out is 1. With ids 3 and 7 the
  // next is 8, and the gap stays unused.
  unsigned HighestId() const {
    unsigned highest = 0;
    for (const Policy& policy : mPolicies) highest = std::max(highest, static_cast<unsigned>(atoi(policy.id.c_str())));
    return highest;
  }

 private:
  void Read(const std::vector<std::string>& words) {
    Policy policy;
    if (ReadPolicy(words, policy)) {
      mPolicies.push_back(policy);
    } else if (Is(words, "set", "address", 5)) {
      std::string value = words[4].find('/') != std::string::npos || words.size() < 6
                              ? words[4]
                              : words[4] + "/" + MaskLength(words[5]);
      mAddresses.push_back({Lower(words[2]), words[3], value});
    } else if (Is(words, "set", "service", 9)) {
      // "+" stands where "protocol" would, at word 3, so the same positions serve the defining
      // line and the added ones.
      mServices.push_back({words[2], ProtocolNumber(words[4]) + ":" + words[6] + ":" + words[8]});
    }
  }

  std::vector<std::vector<std::string>> mAddresses;  // zone, name, value
  std::vector<std::pair<std::string, std::string>> mServices;
  std::vector<Policy> mPolicies;
};

// The line as the device shows it, the words at the positions quoted.
std::string Shown(const std::vector<std::string>& words, const std::vector<size_t>& quoted) {
  std::string line;
  for (size_t i = 0; i < words.size(); ++i) {
    bool quote = std::find(quoted.begin(), quoted.end(), i) != quoted.end();
    line += (i == 0 ? "" : " ") + (quote ? "\"" + words[i] + "\"" : words[i]);
  }
  return line;
}

// A file that cannot be opened gives an empty list. Blank lines are dropped, so they make no
// difference when two configurations are compared.
std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// Removes the lines whose words match, and says whether there were any.
bool RemoveLines(std::vector<std::string>& lines, bool (*match)(const std::vector<std::string>&, const std::vector<std::string>&),
                 const std::vector<std::string>& key) {
  size_t before = lines.size();
  lines.erase(std::remove_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return match(Words(line), key); }),
              lines.end());
  return lines.size() != before;
}

// key holds the words of the unset line, with the policy's id third.
bool OfPolicy(const std::vector<std::string>& words, const std::vector<std::string>& key) {
  Policy policy;
  return ReadPolicy(words, policy) && policy.id == key[2];
}

// Matches the defining line and each "+" line of the service, so removing it takes all its members
// together.
bool OfService(const std::vector<std::string>& words, const std::vector<std::string>& key) {
  return Is(words, "set", "service", 3) && words[2] == key[2];
}

// The zone is matched without regard to case, the address name exactly.
bool OfAddress(const std::vector<std::string>& words, const std::vector<std::string>& key) {
  return Is(words, "set", "address", 4) && Lower(words[2]) == Lower(key[2]) && words[3] == key[3];
}

}  // namespace

// Reads the disk only on the first call, after which mLines is the authority. The running file
// wins over the seed, so a later session carries on from earlier changes.
void NetscreenConfig::Load(const std::string& seed) {
  if (mLoaded) return;
  std::ifstream held(kRunning);
  mLines = ReadLines(held ? kRunning : seed);
  mLoaded = true;
}

// Loads first, so the answer is right even before any Run. The comparison is line by line, so a
// changed order counts as a difference too.
bool NetscreenConfig::Unsaved(const std::string& seed) {
  Load(seed);
  std::ifstream saved(kSaved);
  return mLines != ReadLines(saved ? kSaved : seed);
}

std::vector<std::string> NetscreenConfig::Run(const std::string& operation, const std::string& line,
                                              const std::string& seed) {
  Load(seed);
  if (operation == "show") return mLines;
  if (operation == "save") ReplaceConfigFile(kSaved, mLines);
  // "load" and "save" end here with no output, their work being done above.
  if (operation != "apply") return {};
  std::string refusal = Apply(line);
  if (!refusal.empty()) return {"Failed command - " + refusal};
  Write();
  // A policy taken is the configuration's last line, with its id.
  Policy policy;
  if (!ReadPolicy(Words(line), policy)) return {};
  // The line as typed may lack an id, so it is read again from the form Apply stored.
  ReadPolicy(Words(mLines.back()), policy);
  return {"policy id = " + policy.id};
}

std::string NetscreenConfig::Apply(const std::string& line) {
  std::vector<std::string> words = Words(line);
  View view(mLines);
  Policy policy;
  if (ReadPolicy(words, policy)) {
    // Only a line that brings its own id can clash. One without gets a number above the highest in
    // use.
    for (const Policy& held : view.Policies())
      if (!policy.id.empty() && held.id == policy.id) return "policy id " + policy.id + " exists";
    for (const std::string& missing : {view.Resolved(policy.from, policy.source, false),
                                       view.Resolved(policy.to, policy.destination, false),
                                       view.Resolved("", policy.service, true)})
      if (missing == "?") return "the policy names an object the device does not have";
    // With the id put in, the later words always stand at the same positions, which the quoting
    // below relies on: the zones at 5 and 7, the source, destination and service at 8 to 10.
    if (policy.id.empty()) words.insert(words.begin() + 2, {"id", std::to_string(view.HighestId() + 1)});
    mLines.push_back(Shown(words, {5, 7, 8, 9, 10}));
  } else if (Is(words, "set", "address", 5)) {
    if (!view.Address(words[2], words[3]).empty()) return "address " + words[3] + " exists";
    mLines.push_back(Shown(words, {2, 3}));
  } else if (Is(words, "set", "service", 4)) {
    bool added = words[3] == "+";
    // Refuses both mismatches at once: "+" on a service that is not there, and a plain definition
    // of one that is.
    if (view.Service(words[2]).empty() == added) return added ? "no service " + words[2] : "service exists";
    mLines.push_back(Shown(words, {2}));
  } else if (Is(words, "unset", "policy", 3)) {
    if (!RemoveLines(mLines, OfPolicy, words)) return "no policy " + words[2];
  } else if (Is(words, "unset", "service", 3)) {
    // The use check comes before the removal, so no policy is left naming a service that has gone.
    if (view.Uses("", words[2])) return "service " + words[2] + " is in use";
    if (!RemoveLines(mLines, OfService, words)) return "no service " + words[2];
  } else if (Is(words, "unset", "address", 4)) {
    // Uses expects the zone in lower case, unlike View::Address, which lowers it itself.
    if (view.Uses(Lower(words[2]), words[3])) return "address " + words[3] + " is in use";
    if (!RemoveLines(mLines, OfAddress, words)) return "no address " + words[3];
  }
  return "";
}

void NetscreenConfig::Write() const { ReplaceConfigFile(kRunning, mLines); }

std::string NetscreenConfig::State() const {
  View view(mLines);
  // A vector rather than a map, so the zone pairs keep the order in which their first policy
  // appears.
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const Policy& policy : view.Policies()) {
    std::string pair = policy.from + ":" + policy.to;
    auto found = std::find_if(pairs.begin(), pairs.end(), [&](const auto& held) { return held.first == pair; });
    // insert may move the vector's storage, so the iterator it returns replaces the old one.
    if (found == pairs.end()) found = pairs.insert(pairs.end(), {pair, ""});
    found->second += (found->second.empty() ? "" : "|") + view.Resolved(policy.from, policy.source, false) + ">" +
                     view.Resolved(policy.to, policy.destination, false) + " " +
                     view.Resolved("", policy.service, true) + " " + policy.action;
  }
  std::string state;
  for (const auto& pair : pairs) state += pair.first + " " + pair.second + ";";
  return state;
}
