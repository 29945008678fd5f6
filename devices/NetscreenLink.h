#ifndef VANTREL_DEVICES_NETSCREENLINK_H
#define VANTREL_DEVICES_NETSCREENLINK_H

#include <string>

#include "base/cpStringArray.h"
#include "devices/DeviceLink.h"

// Netscreen firewalls. A list is bound to one zone pair, written
// "FROMZONE:TOZONE" as the interface name, and becomes address, service and
// policy commands whose objects are named by a prefix and a number. A
// deployment reads the configuration first, then writes the new list
// complete behind the policies in force (objects numbered past the names in
// use, policies under ids no policy has), reads the pair back to confirm the
// new policies whole behind the old ones, removes the old policies from the
// last one up and the old objects, and reads the pair back before it leaves
// the console. Only a deployment the firewall then holds whole answers the
// save question yes: any other session, a failed run's or one that only
// reads, answers no. Policies are matched first to last, so at every moment
// each connection meets the old list or the new one, never a part of either
// alone.
class NetscreenLink : public DeviceLink {
 public:
  explicit NetscreenLink(DeviceRunner& runner) : DeviceLink(runner) {}

  Result BuildCommands(Interface& iface, AppList& list, cpStringArray& commands) override;
  OutputReading CheckOutputForErrors(const char* text, cpStringArray& queue, unsigned long& next) override;
  void Cleanup(cpStringArray& queue, unsigned long& next, bool& done) override;
  void Rollback(cpStringArray&, unsigned long&) override {}
  Result GetConfig(cpStringArray& config, const std::string& virtualDevice) override;
  Result SendACL(Interface& iface, AppList& list, cpStringArray& commands, cpStringArray& output) override;
  bool HandleOutput(const char* command, const char* output) override;
  void PreviewSession(Interface& target, cpStringArray& commands, cpStringArray& sent) override;

  // The zone pair of the interface name, lower-cased; refused unless it is
  // "FROM:TO".
  Result Zones(std::string& from, std::string& to, const Interface& iface);
  // The filter name, or "acl" FROM "2" TO without one.
  static std::string MakePrefix(const std::string& filterName, const std::string& from, const std::string& to);
  bool GetSetUnsetLines(cpStringArray& lines);
  // The prefix the pair's generated names take on a firewall whose
  // configuration is lines, from the one the commands were built with.
  static std::string OwnPrefix(const cpStringArray& lines, const std::string& prefix, const std::string& from,
                               const std::string& to);
  static std::string QualifiedPrefix(const std::string& prefix, const std::string& from, const std::string& to);
  // The commands' generated names moved from one prefix to another.
  static void Reprefix(cpStringArray& commands, const std::string& from, const std::string& to);
  // What of the configuration the deployment replaces: the policy ids of
  // the pair and the generated address (by zone) and service names, each
  // listed once, in configuration order.
  static void ParseCurrentSettings(cpStringArray& services, cpStringArray& fromAddresses, cpStringArray& toAddresses,
                                   cpStringArray& policies, const cpStringArray& lines, const std::string& prefix,
                                   const std::string& from, const std::string& to);
  static void RemovePolicies(cpStringArray& out, const cpStringArray& ids);
  static void RemoveServices(cpStringArray& out, const cpStringArray& names);
  static void RemoveAddresses(cpStringArray& out, const std::string& zone, const cpStringArray& names);
  // The highest policy id of the configuration, any zone pair's.
  static unsigned long HighestPolicyId(const cpStringArray& lines);
  // What the generated numbers of the commands are raised by so that no
  // name clashes with one in force: nothing when every number in force lies
  // above the commands' own, else the highest in force.
  static unsigned long NumberOffset(const cpStringArray& inForce, const cpStringArray& commands,
                                    const std::string& prefix);
  // The commands with each generated name's number raised by offset and
  // each policy given the next id from firstId ("<id>" for 0). The ids
  // given are appended to ids.
  static void StageCommands(cpStringArray& out, cpStringArray& ids, const cpStringArray& commands,
                            const std::string& prefix, unsigned long offset, unsigned long firstId);

 private:
  // The run's queue from the configuration read before it.
  void PlanRun(cpStringArray& queue, const cpStringArray& lines, const std::string& prefix,
               const cpStringArray& commands);
  // After a failure: on a new connection, the policies written before the
  // new list was complete are removed, and the pair is read back.
  void Recover();
  bool RecoveryAnswer(const char* output);
  // The pair's policy ids in the configuration shown.
  cpStringArray PairPolicies(const char* output) const;
  // The log's last line: the pair's policies as last read back. True when
  // the run was sent and the pair holds the new list exactly.
  bool ReportPair(Interface& target, bool sent);
  bool HoldsNewList() const;
  // The pair's policies in words; whole is cleared for a part of a list.
  std::string PairWords(bool& whole) const;
  // The plain words and the notification for a zone pair left with a part
  // of a list.
  void ReportPartialPair(Interface& target);

  // Whether the session saves, when the firewall asks; the reason it does
  // not, where that is no failure of its own, goes to the reading.
  bool SaveAnswer(OutputReading& reading) const;
  // Whether the answer line to the command refuses nothing: an answer to a
  // new policy is its id alone.
  bool PolicyAnswer(const std::string& command, const std::string& line) const;
  // The first read of a deployment: the old policies whole, the new ones
  // whole behind them, before any old one goes.
  bool HoldsBothLists() const;

  enum class Stage { kIdle, kReplacing, kRecovering };
  Stage mStage = Stage::kIdle;
  std::string mFrom, mTo, mPrefix;
  // The pair's policies before the run, the ones it writes, and the objects
  // it writes, as removal commands.
  cpStringArray mOldIds, mNewIds, mNewObjects;
  // The pair's policies as last read back, and whether the run read them
  // after its last change.
  cpStringArray mShown;
  bool mShownRead = false;
  bool mReadAfterChange = false;
  // Whether the new policies were confirmed before the removals.
  bool mConfirmed = false;
  // Whether the firewall asked to save and was told yes.
  bool mSaveAnswered = false;
  // The commands of the replacing session the device answered.
  size_t mAnswered = 0;
};

// Removes one pair of double quotes enclosing the whole text, in place.
void StripQuotes(char* text);
// Whether name is the generator's: the prefix and at least five digits.
bool IsGeneratedName(const std::string& name, const std::string& prefix);

#endif
