#ifndef VANTREL_DEVICES_CISCOHELPERS_H
#define VANTREL_DEVICES_CISCOHELPERS_H

#include <functional>
#include <string>
#include <vector>

#include "base/cpStringArray.h"

// Helpers the Cisco-family links share. They keep no state of their own.

// Every line end of each command becomes CR LF and one CR is appended, for
// command lines that take CR as the end of a line. The session's pipeline
// directives are left as they are: they are never typed.
void AddCR(cpStringArray& commands);

// Whether the array holds the line.
bool HoldsLine(const cpStringArray& lines, const std::string& line);

// A queue entry's command: the lines after it answer the device's questions.
std::string FirstLine(const std::string& entry);
// The last entry of a session's queue that is a command, not a pipeline
// directive. A run is through once the device answered the command before
// its logout: a device may close the connection cleanly before that.
std::string LastQueuedCommand(const cpStringArray& queue);

// A preview's note of commands a run inserts where the device's answer to
// the line before calls for them: a line saying when, then each command as
// the run types it behind the prefix. A word in angle brackets stands for
// what the device shows. Nothing is noted for no commands.
extern const char kInsertedCommandPrefix[];
void AddInsertionNote(const std::string& when, const cpStringArray& commands, cpStringArray& notes);

// Where the device binds the name a run would type again, and only where the
// run binds anyway, the new list goes whole under a free name first and the
// bindings move to it in one line each; the free name goes once the own name
// is bound again. The free name is made from the run's own name ("NAME_hold",
// then "NAME_hold2" to "NAME_hold9"): the first that taken does not claim, or
// "" when every one is.
std::string FreeListName(const std::string& own, const std::function<bool(const std::string&)>& taken);
// Whether a run binds name for a while in place of own: own's staging name
// or one of its free names. A target whose last filter is such a name was
// left there by a run that failed before its own name was bound again.
bool IsTemporaryListName(const std::string& name, const std::string& own);

// The lists left under free names of the target's own names by a run that
// ended after its switch-over, before its free name went (a worker killed,
// a session dropped). Only a list that nothing the device shows binds or
// names is left over: one still bound is the filter in force, and the next
// switch-over moves that binding. A run removes them as it starts, and its
// log says so.
class LeftoverFreeLists {
 public:
  // From the device's answer to the bindings query; shown must hold every
  // line that names a free name. The list deployed last (keep) goes by the
  // run's own removal.
  void Find(const cpStringArray& shown, const cpStringArray& ownNames, const std::string& keep);
  const cpStringArray& Names() const { return mNames; }
  // Whether the run removes the list: its name is free for the switch-over.
  bool Removes(const std::string& name) const { return HoldsLine(mNames, name); }
  // A command the device answered without refusing it: where it is the
  // removal of a list left over, the log gets a line saying so.
  void Answered(const std::string& command, const std::function<std::string(const std::string&)>& removal,
                cpStringArray& log);
  void Clear() { mNames.clear(); }
  // A preview's note of the removal: removal holds the commands, the list
  // standing as kLeftoverPlaceholder.
  static void AddNote(const std::string& ownName, const cpStringArray& removal, cpStringArray& notes);
  static const char kLeftoverPlaceholder[];

 private:
  cpStringArray mNames;
};
// The refusal of a run whose name defined first is bound where the run does
// not bind again: nothing was changed.
std::string BoundElsewhereRefusal(const std::string& boundAt, const std::string& device, const std::string& first);
// What a preview shows for the free name, and its notes: the switch-over
// after the bindings query, and the free name's removal after the last
// read-back.
extern const char kFreeNamePlaceholder[];
void AddSwitchOverNotes(const std::string& first, const cpStringArray& switchOver, cpStringArray& notes);
void AddFreeNameRemovalNote(const cpStringArray& removal, cpStringArray& notes);

// Whether the device answered the last command before the logout. That
// command ("end" closing a block, say) may be sent several times in a run:
// only the answer to its last sending counts, so every sending queued or
// inserted is counted and needs its own answer.
class FinalCommandWatch {
 public:
  // The queue up to the logout words.
  void Expect(const cpStringArray& queue);
  // Commands put into the running session's queue.
  void Inserted(const cpStringArray& commands);
  void Inserted(const std::string& command);
  void Answered(const char* command);
  bool Done() const { return mExpected && mLeft == 0; }

 private:
  std::string mCommand;
  unsigned mLeft = 0;
  bool mExpected = false;
};

// Whether a running-configuration line binds the filter name, whole and
// literal ("ip access-group", or the family's IPv6 binding keyword).
// boundAt, when given, gets the interface whose block binds it ("" when the
// binding stands outside any interface block).
bool CiscoAppliedFilter(const cpStringArray& lines, const std::string& name,
                        const std::string& ipv6Keyword = "ipv6 traffic-filter", std::string* boundAt = nullptr);

// How many running-configuration lines bind the filter name, whole and
// literal, wherever they stand.
unsigned CiscoFilterBindings(const cpStringArray& lines, const std::string& name, const std::string& ipv6Keyword);
// Where a binding of the filter name, whole and literal, stands that is
// none of the own lines under the given interfaces (compared case and
// spacing aside): the interface's name, followed by the line where the
// interface is one of those given; the line alone outside any interface;
// "" when every binding is one of the own.
std::string CiscoOtherBinding(const cpStringArray& lines, const std::string& name, const std::string& ipv6Keyword,
                              const cpStringArray& interfaces, const cpStringArray& own);
// Whether a running-configuration line defines a list of that name, or an
// entry of one ("ip access-list extended NAME", "access-list NAME ...").
bool CiscoHoldsList(const cpStringArray& lines, const std::string& name);

// The list bound in one direction under the interface's block of a running
// configuration; case and runs of blanks in interface names do not matter.
// IPv6 bindings are read under the family's keyword (ipv6Keyword), IPv4
// ones when it is null. listName is empty when none is bound. Always true.
bool CiscoInterfaceAppliedList(const cpStringArray& lines, const std::string& interfaceName, bool outbound,
                               bool plainAccessGroup, const char* ipv6Keyword, std::string& listName);
// Every list bound in that direction, in the order shown: a switch that
// binds lists beside each other may hold several.
bool CiscoInterfaceAppliedLists(const cpStringArray& lines, const std::string& interfaceName, bool outbound,
                                bool plainAccessGroup, const char* ipv6Keyword, std::vector<std::string>& names);

// The address under which a device reaches this host for file transfers:
// the setting "transferServerAddress" when given, else the first interface
// address that is not loopback. An address already found is kept.
bool GetLocalAddress(std::string& address);

// Writes a file a device fetches, the lines joined by line feeds: created
// afresh (a planted link or file is not followed) and readable by the TFTP
// server and the transfer account. False, with nothing left, on failure.
bool WriteStagedFile(const std::string& path, const cpStringArray& lines);

// Appends the commands that remove the object-group members the device shows
// (its "show object-group" answer) but the new commands no longer define, per
// group the new commands define. Always true.
bool ObjectGroupsNoCommands(cpStringArray& out, const char* deviceOutput, cpStringArray newCommands, bool asaSyntax,
                            bool catalystSyntax);

#endif
