#include "app/MiscTools.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "app/CommandHelp.h"
#include "app/DatabaseCommands.h"
#include "app/DeployCommands.h"
#include "app/ListFileCommands.h"
#include "app/RecordCommands.h"
#include "app/RegisterAllSchema.h"
#include "base/WebUser.h"
#include "base/cpPairData.h"
#include "base/cpStringArray.h"
#include "base/cpsNumbers.h"
#include "db/DBSession.h"
#include "db/Schema.h"
#include "records/Interface.h"
#include "records/LoginState.h"

namespace {

enum MiscCommand {
  kNoCommand = -1,
  kDatabase = 0,
  kExport = 1,
  kCsv = 2,
  kXml = 3,
  kImport = 4,
  kImportOver = 5,
  kPrint = 6,
  kCreateList = 11,
  kCreateNetwork = 12,
  kDeleteList = 13,
  kDelSchedule = 17,
  kAddSchedule = 18,
  kSchema = 19,
  kSet = 20,
  kGet = 21,
  kSync = 7,
  kPreview = 8,
  kSyncAll = 9,
  kSyncStatus = 10,
  kGetConfig = 14,
  kLog = 15,
  kDebug = 16,
  kCreateGroup = 22,
};

// The command words and their numbers; the export commands (1 to 3) keep
// running as root.
const cpPairData_t kMiscCommands[] = {
    {"database", kDatabase},       {"export", kExport},           {"csv", kCsv},
    {"xml", kXml},                 {"import", kImport},           {"importover", kImportOver},
    {"print", kPrint},             {"deletelist", kDeleteList},   {"createlist", kCreateList},
    {"createnetwork", kCreateNetwork}, {"creategroup", kCreateGroup}, {"delschedule", kDelSchedule},
    {"addschedule", kAddSchedule}, {"schema", kSchema},           {"get", kGet},
    {"set", kSet},                 {"sync", kSync},               {"preview", kPreview},
    {"syncall", kSyncAll},         {"syncstatus", kSyncStatus},   {"getconfig", kGetConfig},
    {"log", kLog},                 {"debug", kDebug},             {nullptr, kNoCommand},
};

bool RunsAsRoot(int command) { return command >= 1 && command <= 3; }

bool TakesOneRecord(int command) {
  return command == kCreateList || command == kCreateNetwork || command == kDeleteList || command == kDelSchedule ||
         command == kCreateGroup || command == kSync || command == kPreview || command == kGetConfig ||
         command == kDebug;
}

// Whether the command has the words it needs (count includes the program and
// the command word).
bool ArgumentsComplete(int command, const cpStringArray& words) {
  if (command == kDatabase) {
    std::string word = words.size() > 2 ? words.Get(2) : "";
    return word == "sql" || word == "init";
  }
  if (command == kSet) return words.size() >= 5;
  if (command >= kExport && command <= kImportOver) return words.size() >= 4;
  if (command == kPrint) return words.size() >= 3;
  if (TakesOneRecord(command)) return words.size() >= 3;
  return true;
}

// The word at index, empty when absent.
std::string Word(const cpStringArray& words, uint32_t index) { return index < words.size() ? words.Get(index) : ""; }

Result RunCommand(int command, const cpStringArray& words, SchemaFactory& factory) {
  RecordWords record = {Word(words, 2), Word(words, 3), Word(words, 4), words.size() > 3, words.size() > 4};
  switch (command) {
    case kDatabase:
      return DatabaseCommand(words.Get(2));
    case kExport:
      return ExportListCommand(ListFileForm::kStore, words.Get(2), words.Get(3));
    case kCsv:
      return ExportListCommand(ListFileForm::kCSV, words.Get(2), words.Get(3));
    case kXml:
      return ExportListCommand(ListFileForm::kXml, words.Get(2), words.Get(3));
    case kImport:
    case kImportOver:
      return ImportListCommand(command == kImportOver, words.Get(2), words.Get(3), Word(words, 4));
    case kPrint:
      return PrintListFileCommand(words.Get(2));
    case kSchema:
      return SchemaCommand(factory, record.type);
    case kGet:
      return GetCommand(factory, record);
    case kSet:
      return SetCommand(factory, record, words.size() > 5 ? words.Get(5) : nullptr);
    case kCreateList:
    case kCreateNetwork:
      return CreateListCommand(words.Get(2), command == kCreateNetwork);
    case kCreateGroup:
      return CreateGroupCommand(words.Get(2));
    case kDeleteList:
      return DeleteListCommand(words.Get(2));
    case kDelSchedule:
      return DeleteScheduleCommand(words.Get(2));
    case kAddSchedule:
      return AddScheduleCommand(stdin);
    case kSync:
      return SyncCommand(words.Get(2));
    case kPreview:
      return PreviewCommand(words.Get(2));
    case kSyncAll:
      return SyncAllCommand(Word(words, 2));
    case kSyncStatus:
      return SyncStatusCommand(Word(words, 2));
    case kGetConfig:
      return GetConfigCommand(words.Get(2));
    case kLog:
      return LogCommand(Word(words, 2));
    case kDebug:
      return DebugCommand(words.Get(2), atoi(Word(words, 3).c_str()));
    default:
      Usage(nullptr);
  }
}

// Reports the failure's reason, if it has one, and gives the status.
int Finish(const Result& result) {
  DatabaseFinish();
  if (!result.Message().empty()) fprintf(stderr, "%s\n", result.Message().c_str());
  return result.IsOk() ? 0 : 1;
}

}  // namespace

int MiscTools(int count, char** words, const std::string& /*login*/) {
  cpStringArray arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(words[i]);
  SchemaFactory factory;
  RegisterAllSchema(factory);
  int command = static_cast<int>(cpStringToValue(kMiscCommands, Word(arguments, 1), kNoCommand));
  // Bad arguments show the help even to a caller who may not run the command.
  if (!ArgumentsComplete(command, arguments)) Usage(arguments.Get(1));
  if (!IsRoot()) {
    fputs("\nError:\nYou must be logged in as root to run this command.\n", stderr);
    exit(1);
  }
  // From here on every file a command makes belongs to the web-server account;
  // one that cannot become it does nothing rather than go on as root.
  if (!RunsAsRoot(command) && !LeaveRootForWebUser()) {
    fprintf(stderr, "Cannot run as the account %s; nothing was done\n", WebUser().c_str());
    exit(1);
  }
  OverrideLogin("root");
  return Finish(RunCommand(command, arguments, factory));
}

namespace {

// atoi's number, or 0 (the id of no record, as for no digits at all) when it
// lies outside an int: cut down to one, it would name another record.
int IdOfText(const char* text) {
  errno = 0;
  const long value = strtol(text, nullptr, 10);
  if (errno == ERANGE || value < INT_MIN || value > INT_MAX) return 0;
  return static_cast<int>(value);
}

}  // namespace

bool ParseIdArgument(const std::string& text, int& id) {
  if (text.compare(0, 3, "id:") != 0) return false;
  id = IdOfText(text.c_str() + 3);
  return true;
}

Result Reported() { return Result::Failed(""); }

Result LoadRecordArgument(Schema& record, const std::string& text, bool quiet) {
  int id = 0;
  Result loaded;
  if (ParseIdArgument(text, id)) {
    loaded = record.Load(id);
  } else {
    loaded = record.Load(text);
    if (loaded.GetCode() == Result::Code::kNotFound && cpsWholeStringIsNumberInRange(text.c_str(), 0, INT_MAX))
      loaded = record.Load(atoi(text.c_str()));
  }
  if (!loaded.IsOk() && !quiet) fprintf(stderr, "Unable to load %s %s from database.\n", record.Table(), text.c_str());
  return loaded;
}

Result InterfaceIdArgument(const std::string& text, int& id) {
  Interface interface;
  Result loaded = LoadRecordArgument(interface, text, /*quiet=*/false);
  if (loaded.IsOk()) id = interface.ID();
  return loaded;
}
