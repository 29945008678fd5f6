/*
 * Reads the configuration lines a Cisco-style device shows and works out what a deployment may
 * bind, remove or write. The binding searches walk the lines in order and remember the last
 * interface header, so a binding belongs to the block it follows; they need the output whole and
 * in its shown order. Other functions compare object groups with their new definitions, pick and
 * recognise free list names, and word the notes and refusals. LeftoverFreeLists and
 * FinalCommandWatch keep state between calls: Find or Expect fills it, and Answered then takes
 * entries off as commands are answered.
 */
#include "devices/CiscoHelpers.h"

#include <fcntl.h>
#include <netdb.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>

#include "acl/acltext.h"
#include "base/cpBuffer.h"
#include "base/cpConfig.h"
#include "base/cpHostInfo.h"
#include "base/cpLog.h"
#include "base/cpRegex.h"
#include "base/cpStringArray.h"
#include "base/cpStringTable.h"
#include "base/cpsStrings.h"
#include "devices/CiscoLink.h"
#include "devices/DeviceSession.h"
#include "records/AppList.h"
#include "translate/CiscoObjectGroups.h"
#include "translate/CiscoScanner.h"

namespace {

// Both sides of an interface comparison pass through here, so " Vlan10" cut from a header equals
// "vlan10" given by the target.
std::string CanonicalInterface(std::string name) {
  cpsLower(name);
  cpsCanonifyWhitespace(name);
  cpsStripLeadingSpace(name);
  cpsStripTrailingSpace(name);
  return name;
}

// The first word of the line is "interface", case ignored.
bool StartsInterfaceBlock(const char* line) {
  // Compares the whole first word, so an indented header counts and a longer word such as
  // "interfaces" does not.
  cpStringArray words;
  words.AddSplitWords(line);
  return !words.empty() && strcasecmp(words[0], "interface") == 0;
}

// How one kind of object group is read, written and judged.
struct GroupForm {
  bool network;
  const char* iosHeader;
  const char* catalystHeader;
  // The two loaders read the same group in two shapes: loadDefinition into entries that can be
  // searched, loadMembers into the member lines as written, which a "no" command has to repeat.
  bool (*loadDefinition)(ACLList&, std::string&, const cpStringArray&, const std::string&);
  bool (*loadMembers)(cpStringArray&, const cpStringArray&, const std::string&);
};

// LoadNetworkObjectGroup stands here twice because it is overloaded; the type of each pointer
// picks the overload.
const GroupForm kNetworkForm = {true, "object-group network", "object-group ip address", LoadNetworkObjectGroup,
                                LoadNetworkObjectGroup};
const GroupForm kServiceForm = {false, "object-group service", "object-group ip port", LoadServiceObjectGroup,
                                LoadServiceObjectGroup};

// A member line the new definition does not hold; a line that cannot be read
// and one that stands for everything ("any", all ports) always go. A service
// member must name the same protocols and side as a new one: a member of TCP
// and UDP ports left from an older definition would keep letting UDP in.
bool MemberToRemove(const GroupForm& form, const AppList& definition, const cpStringArray& newMembers,
                    const char* line) {
  ACLEntry entry;
  if (form.network) {
    int prefix = 0;
    // A prefix of 0 covers every address, so such a member goes even if the new definition holds
    // one like it.
    if (!ACLTextToAddressAndMask(line, entry.mSource, prefix, true) || prefix == 0) return true;
    entry.mSourceCIDR = static_cast<unsigned>(prefix);
    return !definition.HasNetworkEntry(entry);
  }
  ServiceTraits held;
  // From here on only service members are judged, and these are compared with the new member
  // lines, not with the definition.
  if (!ReadServiceMember(line, 0, entry, held)) return true;
  for (uint32_t i = 0; i < newMembers.size(); ++i) {
    ACLEntry wanted;
    ServiceTraits traits;
    // A new member that cannot be read is passed over, so it keeps no held member in place.
    if (!ReadServiceMember(newMembers[i], 0, wanted, traits)) continue;
    // A port-object line names no protocol: its group's header does.
    bool sameKind = held.ports == 0 || (traits.protocols == held.protocols && traits.ports == held.ports);
    // Both ends of the range must agree: a held 80-90 is not kept by a new 80-443, although that
    // covers it.
    if (sameKind && wanted.mSourcePort1 == entry.mSourcePort1 && wanted.mSourcePort2 == entry.mSourcePort2)
      return false;
  }
  return true;
}

// Appends one block that takes stale members out of one group. If the device holds A and B and the
// new definition only B, out receives the header, "no A" and the closing word. Nothing is appended
// when either side fails to load or no member is stale.
void GroupNoCommands(cpStringArray& out, const GroupForm& form, const std::string& name,
                     const cpStringArray& newCommands, const cpStringArray& deviceLines, bool asa, bool catalyst) {
  AppList definition;
  std::string problems;
  cpStringArray members, newMembers;
  if (!form.loadDefinition(definition, problems, newCommands, name) || !form.loadMembers(members, deviceLines, name))
    return;
  form.loadMembers(newMembers, newCommands, name);
  bool headed = false;
  for (uint32_t i = 0; i < members.size(); ++i) {
    if (!MemberToRemove(form, definition, newMembers, members[i])) continue;
    // The header waits for the first stale member, so a group that needs no change leaves no empty
    // block; the same flag decides whether a closing word follows.
    if (!headed) {
      std::string header = std::string(catalyst ? form.catalystHeader : form.iosHeader) + " " + name;
      if (asa && !form.network) header += " tcp-udp";
      out.push_back(header);
      headed = true;
    }
    // The member may be indented as the device shows it; trimmed, it follows "no " directly.
    std::string member = members[i];
    cpsStripLeadingSpace(member);
    cpsStripTrailingSpace(member);
    out.Construct("no %s", member.c_str());
  }
  if (headed) out.push_back(asa ? "quit" : "exit");
}

}  // namespace

// Changes the commands in place. Nothing here looks for a CR already at the end, so an array
// should pass through once.
void AddCR(cpStringArray& commands) {
  for (uint32_t i = 0; i < commands.size(); ++i) {
    // A pipeline directive takes two entries and neither is typed at the device, so both stay
    // without CR. A flag in last place simply ends the loop.
    if (strcmp(commands[i], kPipelineFlag) == 0) {
      ++i;  // the directive and its number
      continue;
    }
    std::string command = commands[i];
    cpsChangeLineFeeds(command, "\r\n");
    commands.assign(i, (command + "\r").c_str());
  }
}

namespace {

// A binding line of the name, whole and literal: a binding of a longer name
// that begins with it (the staged list, "ACL10" for "ACL1") is another list's.
std::string BindingPattern(const std::string& name, const std::string& ipv6Keyword) {
  // Name and keyword are escaped, so a dot in "A.1" matches only a dot. The closing group demands
  // white space or the end of the line after the name.
  return "^[[:space:]]*(ip access-group|" + cpRegex::Escape(ipv6Keyword) + ")[[:space:]]+" + cpRegex::Escape(name) +
         "([[:space:]]|$)";
}

}  // namespace

// Stops at the first binding of the name, in either direction. boundAt is written only on a match,
// and is empty when the binding stands before the first interface header.
bool CiscoAppliedFilter(const cpStringArray& lines, const std::string& name, const std::string& ipv6Keyword,
                        std::string* boundAt) {
  std::string pattern = BindingPattern(name, ipv6Keyword);
  cpDebug("applied filter rx: %s", pattern.c_str());
  cpRegex binding(pattern.c_str(), false);
  std::string current;
  for (uint32_t i = 0; i < lines.size(); ++i) {
    // Skips the nine letters of "interface"; the rest of the header is the interface's name,
    // trimmed later.
    if (StartsInterfaceBlock(lines[i])) current = cpsFindStrCase(lines[i], "interface") + 9;
    if (!binding.Matches(lines[i])) continue;
    cpDebug("filter match for %s in %s", name.c_str(), lines[i]);
    if (boundAt != nullptr) {
      *boundAt = current;
      cpsStripLeadingSpace(*boundAt);
      cpsStripTrailingSpace(*boundAt);
    }
    return true;
  }
  return false;
}

// Counts lines, not interfaces: a list bound both in and out on one interface counts as 2.
unsigned CiscoFilterBindings(const cpStringArray& lines, const std::string& name, const std::string& ipv6Keyword) {
  cpRegex binding(BindingPattern(name, ipv6Keyword).c_str(), false);
  unsigned count = 0;
  for (uint32_t i = 0; i < lines.size(); ++i)
    if (binding.Matches(lines[i])) ++count;
  return count;
}

// Finds the first binding of the name that is not one of the target's own. On a foreign interface
// the answer is its name, such as "Vlan20"; on a target interface the line is added, as in "Vlan10
// (ip access-group 101 out)". An empty answer means there is none.
std::string CiscoOtherBinding(const cpStringArray& lines, const std::string& name, const std::string& ipv6Keyword,
                              const cpStringArray& interfaces, const cpStringArray& own) {
  cpRegex binding(BindingPattern(name, ipv6Keyword).c_str(), false);
  std::string current;
  for (uint32_t i = 0; i < lines.size(); ++i) {
    if (StartsInterfaceBlock(lines[i])) current = cpsFindStrCase(lines[i], "interface") + 9;
    if (!binding.Matches(lines[i])) continue;
    std::string line = lines[i];
    cpsStripLeadingSpace(line);
    cpsStripTrailingSpace(line);
    bool targets = false;
    for (uint32_t n = 0; n < interfaces.size() && !targets; ++n)
      targets = CanonicalInterface(interfaces[n]) == CanonicalInterface(current);
    // Both conditions are needed: the same line on another interface is a foreign binding, and so
    // is an unexpected line on a target interface.
    if (targets && HoldsLine(own, line)) continue;
    std::string shownAt = current;
    cpsStripLeadingSpace(shownAt);
    cpsStripTrailingSpace(shownAt);
    // Without a header before it the binding has no interface to name; returning the line keeps
    // the answer from being empty, which would read as no binding.
    if (shownAt.empty()) return line;
    return targets ? shownAt + " (" + line + ")" : shownAt;
  }
  return "";
}

// Looks one and two words past "access-list", which covers "access-list 101 permit" and "ip
// access-list extended NAME". The keyword ignores case, the name does not.
bool CiscoHoldsList(const cpStringArray& lines, const std::string& name) {
  for (uint32_t i = 0; i < lines.size(); ++i) {
    cpStringArray words;
    words.AddSplitWords(lines[i]);
    for (uint32_t w = 0; w + 1 < words.size(); ++w) {
      if (strcasecmp(words[w], "access-list") != 0) continue;
      if (name == words[w + 1] || (w + 2 < words.size() && name == words[w + 2])) return true;
    }
  }
  return false;
}

// Collects, in shown order, the lists bound to one interface in one direction. plainAccessGroup
// takes precedence over ipv6Keyword. The result is true even when nothing is bound, so callers
// must look at names.
bool CiscoInterfaceAppliedLists(const cpStringArray& lines, const std::string& interfaceName, bool outbound,
                                bool plainAccessGroup, const char* ipv6Keyword, std::vector<std::string>& names) {
  names.clear();
  std::string keyword = plainAccessGroup ? "access-group" : ipv6Keyword != nullptr ? ipv6Keyword : "ip access-group";
  // The captured text ends at the blank before the direction, and more may follow: "ip
  // access-group 101 in 1" gives "101" for inbound.
  std::string pattern = "^[[:space:]]*" + keyword + "[[:space:]]+(.*) ";
  pattern += outbound ? "out" : "in";
  cpDebug("iface applied rx: %s", pattern.c_str());
  cpRegex binding(pattern.c_str(), false);
  std::string wanted = CanonicalInterface(interfaceName);
  std::string current;
  for (uint32_t i = 0; i < lines.size(); ++i) {
    const char* line = lines[i];
    if (StartsInterfaceBlock(line)) current = CanonicalInterface(cpsFindStrCase(line, "interface") + 9);
    if (current != wanted) continue;
    cpDebug("iface applied checking %s against rx", line);
    std::unique_ptr<cpRegexMatch> match(binding.Match(line));
    if (!match) continue;
    // The match hands out an allocated string, so it is copied into names before being freed.
    char* name = (*match)[1];
    names.push_back(name != nullptr ? name : "");
    free(name);
    cpDebug("iface match for %s in %s", names.back().c_str(), line);
  }
  return true;
}

// Where several lists are bound the same way, only the first one shown is reported; listName is
// empty when there is none.
bool CiscoInterfaceAppliedList(const cpStringArray& lines, const std::string& interfaceName, bool outbound,
                               bool plainAccessGroup, const char* ipv6Keyword, std::string& listName) {
  std::vector<std::string> names;
  CiscoInterfaceAppliedLists(lines, interfaceName, outbound, plainAccessGroup, ipv6Keyword, names);
  listName = names.empty() ? "" : names.front();
  return true;
}

// An address already filled in is kept, so repeated calls do the search once. The configured value
// goes before the host's own addresses, and on failure address stays empty.
bool GetLocalAddress(std::string& address) {
  if (!address.empty()) return true;
  std::string configured = gConfig.GetConfigValue("transferServerAddress", "");
  cpsStripLeadingSpace(configured);
  cpsStripTrailingSpace(configured);
  if (configured.empty()) {
    sockaddr_storage found[2];
    int count = LocalIPAddresses(0, found, 2);
    int i = 0;
    while (i < count && found[i].ss_family != AF_INET && found[i].ss_family != AF_INET6) ++i;
    if (i >= count) return false;
    char text[NI_MAXHOST];
    // getnameinfo is given the size of the address family's own structure, not that of the larger
    // storage; NI_NUMERICHOST asks for digits instead of a host name.
    socklen_t size = found[i].ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    if (getnameinfo(reinterpret_cast<sockaddr*>(&found[i]), size, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0)
      return false;
    configured = text;
  }
  cpDebug("localAddress: %s", configured.c_str());
  address = configured;
  return true;
}

bool WriteStagedFile(const std::string& path, const cpStringArray& lines) {
  cpBuffer text;
  if (path.empty() || !lines.Join(text, "\n")) return false;
  // O_EXCL makes an existing file an error, so nothing already at the path is overwritten, and a
  // link there is not followed.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // The mode given to open is cut by the umask, hence fchmod. A short write counts as failure, and
  // a file that failed is removed below, so no partial one stays behind.
  bool ok = fchmod(fd, 0644) == 0 && write(fd, text.data(), text.length()) == static_cast<ssize_t>(text.length());
  if (close(fd) != 0) ok = false;
  if (!ok) unlink(path.c_str());
  return ok;
}

// Only groups named in the new commands are compared; other groups on the device are left alone.
// Null device output is read as empty, and the commands are appended to out, network groups first.
bool ObjectGroupsNoCommands(cpStringArray& out, const char* deviceOutput, cpStringArray newCommands, bool asaSyntax,
                            bool catalystSyntax) {
  cpStringArray lists, networkGroups, serviceGroups, deviceLines;
  cpStringTable bindings;
  ScanCiscoAccessLists(lists, networkGroups, serviceGroups, bindings, newCommands);
  deviceLines.AddSplitLines(deviceOutput != nullptr ? deviceOutput : "");
  for (uint32_t i = 0; i < networkGroups.size(); ++i)
    GroupNoCommands(out, kNetworkForm, networkGroups[i], newCommands, deviceLines, asaSyntax, catalystSyntax);
  for (uint32_t i = 0; i < serviceGroups.size(); ++i)
    GroupNoCommands(out, kServiceForm, serviceGroups[i], newCommands, deviceLines, asaSyntax, catalystSyntax);
  return true;
}

bool HoldsLine(const cpStringArray& lines, const std::string& line) {
  uint32_t index = 0;
  return lines.FindString(index, line.c_str());
}

// Lets a command with its CR compare equal to the plain one: "exit\r" gives "exit". Text without a
// line end comes back whole.
std::string FirstLine(const std::string& entry) { return entry.substr(0, entry.find_first_of("\r\n")); }

const char kInsertedCommandPrefix[] = "#   ";

// Without commands no heading is written either.
void AddInsertionNote(const std::string& when, const cpStringArray& commands, cpStringArray& notes) {
  if (commands.empty()) return;
  notes.push_back("# " + when + ":");
  for (uint32_t i = 0; i < commands.size(); ++i) notes.push_back(kInsertedCommandPrefix + FirstLine(commands[i]));
}

namespace {

const int kFreeNames = 9;

// The first candidate has no number: for "ACL1" they run "ACL1_hold", "ACL1_hold2" and so on up to
// "ACL1_hold9".
std::string FreeNameCandidate(const std::string& own, int n) {
  return own + "_hold" + (n > 1 ? std::to_string(n) : "");
}

bool IsFreeNameOf(const std::string& word, const cpStringArray& ownNames) {
  for (uint32_t i = 0; i < ownNames.size(); ++i)
    for (int n = 1; n <= kFreeNames; ++n)
      if (word == FreeNameCandidate(ownNames.Get(i), n)) return true;
  return false;
}

// The word at w names the list the line defines, or one entry of:
// "access-list NAME ...", "ip access-list extended NAME", "ipv6 access-list NAME".
bool DefinesList(const cpStringArray& words, uint32_t w) {
  // The checks on w keep the look back inside the line. In "ip access-group NAME in" neither case
  // applies, so that word counts as a use, not a definition.
  if (w > 0 && strcasecmp(words[w - 1], "access-list") == 0) return true;
  return w > 1 && strcasecmp(words[w - 2], "access-list") == 0 &&
         (strcasecmp(words[w - 1], "extended") == 0 || strcasecmp(words[w - 1], "standard") == 0);
}

std::string Unquoted(std::string word) {
  if (word.size() >= 2 && word.front() == '"' && word.back() == '"') return word.substr(1, word.size() - 2);
  return word;
}

}  // namespace

// An empty result means that all the candidates are taken, so callers must check for it.
std::string FreeListName(const std::string& own, const std::function<bool(const std::string&)>& taken) {
  for (int n = 1; n <= kFreeNames; ++n) {
    std::string name = FreeNameCandidate(own, n);
    if (!taken(name)) return name;
  }
  return "";
}

bool IsTemporaryListName(const std::string& name, const std::string& own) {
  cpStringArray ownNames;
  ownNames.push_back(own);
  return name == own + CiscoLink::kStagingSuffix || IsFreeNameOf(name, ownNames);
}

const char LeftoverFreeLists::kLeftoverPlaceholder[] = "<left-over>";

// A left-over is a free name that the device defines and mentions nowhere else. With "ip
// access-list extended ACL1_hold" shown, it is listed; one further line "ip access-group ACL1_hold
// in" takes it off again. The name in keep is never listed.
void LeftoverFreeLists::Find(const cpStringArray& shown, const cpStringArray& ownNames, const std::string& keep) {
  cpStringArray held, named;
  for (uint32_t i = 0; i < shown.size(); ++i) {
    cpStringArray words;
    words.AddSplitWords(shown[i]);
    for (uint32_t w = 0; w < words.size(); ++w) {
      std::string word = Unquoted(words.Get(w));
      if (!IsFreeNameOf(word, ownNames)) continue;
      cpStringArray& into = DefinesList(words, w) ? held : named;
      if (!HoldsLine(into, word)) into.push_back(word);
    }
  }
  // Decided only after all lines are read, since a binding may come before or after the definition
  // it names.
  mNames.clear();
  for (uint32_t i = 0; i < held.size(); ++i)
    if (!HoldsLine(named, held.Get(i)) && keep != held[i]) mNames.push_back(held[i]);
}

void LeftoverFreeLists::Answered(const std::string& command,
                                 const std::function<std::string(const std::string&)>& removal, cpStringArray& log) {
  std::string sent = FirstLine(command);
  cpsStripTrailingSpace(sent);
  // The removal command is built again for each name and compared with the one answered. The log
  // line reads mNames[i], so it is written before the entry is deleted, and the return avoids
  // going on with shifted indexes.
  for (uint32_t i = 0; i < mNames.size(); ++i) {
    if (sent != removal(mNames.Get(i))) continue;
    log.Construct("Removed the list %s, which an earlier run left on the device bound nowhere.", mNames[i]);
    // Its name may be taken again by this run's switch-over.
    mNames.DeleteIndex(i);
    return;
  }
}

void LeftoverFreeLists::AddNote(const std::string& ownName, const cpStringArray& removal, cpStringArray& notes) {
  AddInsertionNote("where the device holds a list under a free name of this target (" + ownName + "_hold to " +
                       ownName + "_hold" + std::to_string(kFreeNames) +
                       ") that nothing it shows binds or names, left by an earlier run, it is removed first",
                   removal, notes);
}

std::string BoundElsewhereRefusal(const std::string& boundAt, const std::string& device, const std::string& first) {
  return "Nothing was changed: interface " + (boundAt.empty() ? std::string("(not named)") : boundAt) +
         " of device " + device + " binds " + first +
         ", the list this deployment would define again, and redefining it would leave that interface unfiltered "
         "meanwhile. Bind the interface to another complete list on the device, then deploy again.";
}

const char kFreeNamePlaceholder[] = "<free-name>";

void AddSwitchOverNotes(const std::string& first, const cpStringArray& switchOver, cpStringArray& notes) {
  AddInsertionNote("where the device shows " + first + " bound only on this target's interfaces, the new list goes "
                   "whole under a name the device neither holds nor binds, and they are bound to it",
                   switchOver, notes);
  // Added directly because it has no commands to list; AddInsertionNote would drop it.
  notes.push_back("# where the device shows " + first + " bound anywhere else, the run stops here and changes "
                  "nothing");
}

void AddFreeNameRemovalNote(const cpStringArray& removal, cpStringArray& notes) {
  AddInsertionNote("after a switch-over, once the target is bound to the new list under its own name", removal, notes);
}

// Walks back over pipeline directives, each a flag and the entry after it, so a queue ending in
// "exit", flag, number gives "exit". The result is empty if no command is left.
std::string LastQueuedCommand(const cpStringArray& queue) {
  for (uint32_t i = queue.size(); i > 0; --i) {
    bool directive = strcmp(queue[i - 1], kPipelineFlag) == 0 || (i > 1 && strcmp(queue[i - 2], kPipelineFlag) == 0);
    if (!directive) return queue.Get(i - 1);
  }
  return "";
}

// Counts how often the last command's text occurs in the queue, because an answer carries only the
// text: with "conf t", "exit", "exit" the count is 2, and the first answered "exit" is not yet the
// end.
void FinalCommandWatch::Expect(const cpStringArray& queue) {
  mCommand = FirstLine(LastQueuedCommand(queue));
  mLeft = 0;
  // Must be set before the loop, since Inserted counts nothing until a final command is expected.
  mExpected = true;
  for (uint32_t i = 0; i < queue.size(); ++i) {
    bool directive = strcmp(queue[i], kPipelineFlag) == 0 || (i > 0 && strcmp(queue[i - 1], kPipelineFlag) == 0);
    if (!directive) Inserted(queue.Get(i));
  }
}

void FinalCommandWatch::Inserted(const cpStringArray& commands) {
  for (uint32_t i = 0; i < commands.size(); ++i) Inserted(commands.Get(i));
}

// A command inserted during the run with the final command's text raises the count, so its answer
// is not taken for the last one.
void FinalCommandWatch::Inserted(const std::string& command) {
  if (mExpected && FirstLine(command) == mCommand) ++mLeft;
}

// Other commands leave the count alone, and it stops at zero. A null command is compared as empty
// text.
void FinalCommandWatch::Answered(const char* command) {
  if (mLeft > 0 && FirstLine(command != nullptr ? command : "") == mCommand) --mLeft;
}
