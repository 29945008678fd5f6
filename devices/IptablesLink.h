#ifndef VANTREL_DEVICES_IPTABLESLINK_H
#define VANTREL_DEVICES_IPTABLESLINK_H

#include <string>

#include "base/cpStringArray.h"
#include "devices/DeviceLink.h"

// Linux hosts. A list becomes the input of iptables-restore (ip6tables-
// restore for an IPv6 target), copied to the host as "iptables.new" and
// loaded through sudo unless the login is root; sudo's password prompt is
// answered with the enable password, else the login password.
//
// The load is guarded, as rules that drop this system's session would lock
// it out of the host: the host saves its rules, arms a timer that restores
// them, loads the new ones and prints the restore's exit status. Over a new
// connection the rules are then read back with iptables-save and, when they
// are the ones sent, confirmed, which disarms the timer. Without the
// confirmation the host puts its previous rules back by itself.
class IptablesLink : public DeviceLink {
 public:
  explicit IptablesLink(DeviceRunner& runner) : DeviceLink(runner) {}

  Result BuildCommands(Interface& iface, AppList& list, cpStringArray& commands) override;
  OutputReading CheckOutputForErrors(const char* text, cpStringArray& queue, unsigned long& next) override;
  // Nothing more is sent after an error but the logout.
  void Cleanup(cpStringArray& queue, unsigned long& next, bool& done) override;
  void Rollback(cpStringArray&, unsigned long&) override {}
  Result GetConfig(cpStringArray& config, const std::string& virtualDevice) override;
  Result SendACL(Interface& iface, AppList& list, cpStringArray& commands, cpStringArray& output) override;
  bool HandleOutput(const char* command, const char* output) override;
  // The rule set copied to the host, then the commands of both sessions.
  void PreviewSession(Interface& iface, cpStringArray& commands, cpStringArray& sent) override;

  // The line that saves the host's rules, arms the timed restore and loads
  // the rule set; restore names the program ("iptables-restore").
  static std::string GuardedLoad(const std::string& save, const std::string& restore, int seconds);

 private:
  // "" for root, else "sudo ".
  std::string Privilege();
  std::string SudoPassword();
  // The program of the target's family: "iptables-" or "ip6tables-" and verb.
  std::string Program(const char* verb) const;
  void PrepareRun(Interface& iface, cpStringArray& commands);
  void LoadQueue(cpStringArray& queue);
  void ConfirmQueue(cpStringArray& queue);
  // Removes the mark of the pending load: the confirmation.
  std::string ConfirmCommand();
  bool Load(cpStringArray& output);
  bool Confirm();
  std::string RollbackNote() const;
  bool NoteLoadStatus(const std::string& line);
  // The rules iptables-save showed against those sent; "" when they agree,
  // and then mHeld says what the host holds.
  std::string CompareSaved(const char* output);

  bool mV6 = false;
  int mRollbackSeconds = 60;
  std::string mSent;
  // The restore's exit status as the host printed it (-1: not seen), and
  // what else the host printed with it.
  int mLoadStatus = -1;
  cpStringArray mLoadWords;
  bool mConfirming = false;
  bool mSaveSeen = false;
  bool mConfirmed = false;
  std::string mSaveProblem;
  std::string mHeld;
};

#endif
