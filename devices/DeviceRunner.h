#ifndef VANTREL_DEVICES_DEVICERUNNER_H
#define VANTREL_DEVICES_DEVICERUNNER_H

#include <memory>
#include <string>
#include <vector>

#include "base/Result.h"
#include "base/cpStringArray.h"
#include "records/Device.h"

class AppList;
class DeviceCap;
class DeviceLink;
class DeployLog;
class DeviceSession;
class Interface;
class cpBuffer;

// One interface of a deployment batch: the interface (its device
// interfaces, filter names, direction and options), the list and the
// commands built from it, the device's answers to them and the row that
// records the outcome, which the batch does not own; and a copy of the
// entries the build left out (DeviceRunner::LeftOut()): a run that sends
// the rest deploys the list narrower, and says so.
struct DeployItem {
  Interface& target;
  AppList& list;
  cpStringArray& commands;
  cpStringArray& output;
  DeployLog& log;
  std::string leftOut = {};
};

// A device at work: the family's driver made for its record, the command
// session while one runs and the lines the driver and the sessions say
// during a run, which become the message of the run's Result. Callers above
// devices/ reach a device through a runner; the record itself only stores
// and checks fields. The record outlives the runner.
class DeviceRunner {
 public:
  explicit DeviceRunner(Device& record);
  ~DeviceRunner();
  DeviceRunner(const DeviceRunner&) = delete;
  DeviceRunner& operator=(const DeviceRunner&) = delete;

  Device& Record() { return mRecord; }
  const Device& Record() const { return mRecord; }

  // The credentials a device in mode Prompt For Credentials logs in with;
  // without them it logs in with none, never with stored ones.
  void SetPromptedCredentials(const PromptedCredentials& prompted);

  // A new driver of the family of the record's type; false for a family
  // without one.
  bool CreateLink();
  DeviceLink* GetLink();
  // What the record's family can do and which connection methods reach it,
  // read from the family table: no link is made for them.
  void GetCap(DeviceCap& cap) const;
  bool CanImport() const;
  bool ProtocolSupported(int method) const;
  // The family's commands for the list; refused for a family without a link.
  Result BuildCommands(Interface& iface, AppList& list, cpStringArray& commands);
  // The permits the latest BuildCommands left out, as the family's generator
  // names them ("Left out ENTRY: why." and a line end each); "" when it wrote
  // the whole list. The link notes them; previews and deployments say them.
  std::string& LeftOut() { return mLeftOut; }
  // What the device shows of its configuration or its lists' counters (of
  // the virtual device, "" for the whole). Failed with the lines the link
  // and its sessions said, ok with their warnings; refused for a family
  // without a link.
  Result GetConfig(cpStringArray& config, const std::string& virtualDevice);
  Result GetCounters(cpStringArray& counters, const std::string& virtualDevice);
  void SendBatchACL(std::vector<DeployItem>& batch);
  // The session's hook into the link's reading of each answer; context is
  // the runner.
  static bool OutputCallback(const char* command, const char* output, void* context);
  // What the links use during a run: the session in progress, command
  // sessions over ssh and copies over scp.
  DeviceSession* GetSessionPtr() { return mSession; }
  bool SendingConfig() const { return mSendingConfig; }
  // One command session: ok when it ran its commands through, with the
  // device's warnings if it gave any; refused when the device answered a
  // command with an error; failed when the session could not start or ended
  // under the run. The message is the session's lines, which stay among the
  // run's lines for its outcome.
  Result SendCommands(cpStringArray& commands, cpStringArray& output);
  // Why SendCommands would open no session on the device, in the run's
  // words (a login name or a password holding a control character, a
  // connection method without ssh); "" when it may open one.
  std::string SessionRefusal();
  // Whether the device answered the command (its first line) in the last
  // session SendCommands ran.
  bool Answered(const std::string& command) const;
  bool ReportDeviceErrors(DeviceSession& session);
  std::string RemotePath(const std::string& remoteFile);
  // Copies of files by scp with the device's password: failed with what went
  // wrong and scp's own words; the run's lines are left as they were.
  // DownloadFile copies remoteFile to a new temporary file, localPath, which
  // the caller removes; a failure leaves none.
  Result DownloadFile(std::string& localPath, const std::string& remoteFile);
  Result UploadFile(const std::string& localPath, const std::string& remoteFile);
  Result UploadData(const cpBuffer& data, const std::string& remoteFile);

 private:
  // The links add to the run's lines and read them back.
  friend class DeviceLink;

  // The session's ssh run, as runssh2 answers it; status its exit status,
  // 0 when it ran to its end.
  Result RunSession(DeviceSession& session, cpStringArray& commands, int& status);
  bool SafeForSession();
  Result CopyFile(const std::string& source, const std::string& target, const char* message);
  // A link's read of the device as its caller is told it: a failure says
  // why, also when the link gave no reason.
  static Result Reported(const Result& read);
  // The run's lines as the message of its outcome: each keeps its own line
  // breaks, joined by line feeds.
  std::string RunText() const;
  Result NoLink() const;

  Device& mRecord;
  std::unique_ptr<DeviceLink> mLink;
  cpStringArray mErrors;
  std::string mLeftOut;
  bool mSendingConfig = false;
  DeviceSession* mSession = nullptr;
  // The first lines of the commands the device answered in the last session.
  std::vector<std::string> mAnswered;
  PromptedCredentials mPrompted;
};

#endif
