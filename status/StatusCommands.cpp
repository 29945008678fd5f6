#include <cstdlib>

#include "base/cpStringTable.h"
#include "status/PageChanges.h"
#include "status/StatusServer.h"

// The command words of the status socket. Each row says how many strings the
// request needs (the word included); the id words read the list id from the
// second string and are recognised only for an id above 0.

namespace {

struct Request {
  const cpStringArray& words;
  int id;
  bool inProcess;

  std::string Login() const { return words.Get(1); }
  std::string Session() const { return words.Get(2); }
  // The ids joined by "," in the last string.
  cpNumberArray Ids() const {
    cpNumberArray ids;
    ids.AddSplit(words.Get(words.size() - 1), ",");
    return ids;
  }
};

typedef void (*Handler)(StatusServer& server, const Request& request, cpStringArray& reply);

struct CommandRow {
  const char* word;
  uint32_t needs;
  Handler run;  // null: a page request
  bool changesLists = false;  // says that stored lists changed
};

void Dump(StatusServer& server, const Request&, cpStringArray& reply) { server.DumpState(reply); }

void DeleteSelection(StatusServer& server, const Request& request, cpStringArray&) {
  server.DropSessionSelection(request.Login(), request.Session());
}

SelectionState* TreeStateOf(StatusServer& server, const Request& request) {
  return server.GetSelectionState(request.Login(), request.Session(), -1);
}

void GetTreeState(StatusServer& server, const Request& request, cpStringArray& reply) {
  SelectionState* state = TreeStateOf(server, request);
  reply.PushCopy(state->mTreeState);
  reply.PushCopy(state->mTreeStateSet ? "1" : "0");
}

void SetTreeState(StatusServer& server, const Request& request, cpStringArray&) {
  SelectionState* state = TreeStateOf(server, request);
  state->mTreeState.clear();
  for (uint32_t i = 3; i < request.words.size(); ++i) state->mTreeState.PushCopy(request.words.Get(i));
  state->mTreeStateSet = true;
}

// An open node is appended even when it is there already; closing removes
// every occurrence.
void ModTreeState(StatusServer& server, const Request& request, cpStringArray&) {
  SelectionState* state = TreeStateOf(server, request);
  const char* node = request.words.Get(3);
  if (request.words.toi(4) != 0) {
    state->mTreeState.PushCopy(node);
    return;
  }
  state->mTreeState.Sort();
  state->mTreeState.RemoveStringSorted(node);
}

void DirtyList(StatusServer& server, const Request&, cpStringArray& reply) {
  std::string dirty;
  server.GetDirtyLists(dirty);
  reply.PushCopy(dirty);
}

void DeviceListMod(StatusServer& server, const Request& request, cpStringArray&) {
  server.DeviceListIncludeRequest(request.Login(), request.words.toi(2), request.Ids());
}

void GroupMembershipMod(StatusServer& server, const Request& request, cpStringArray&) {
  const cpNumberArray ids = request.Ids();
  for (uint32_t i = 0; i < ids.size(); ++i) {
    server.GetAutoMods().QueueAutoMod(ids.Get(i), request.Login(), kGroupModify);
    server.DropListState(ids.Get(i), "a change of group membership by " + request.Login());
  }
}

void RolledBack(StatusServer& server, const Request& request, cpStringArray&) {
  server.ACLRolledBack(request.Login(), request.words.toi(2));
}

void NewOverride(StatusServer& server, const Request& request, cpStringArray&) {
  server.OverrideModRequest(request.Login(), request.Ids());
}

void Selection(StatusServer& server, const Request& request, cpStringArray& reply) {
  SelectionState* state = server.GetSelectionState(request.Login(), request.Session(), request.words.toi(3));
  std::string numbers;
  state->mSelection.Join(numbers, ",");
  reply.PushCopy(numbers);
}

void DeleteACL(StatusServer& server, const Request& request, cpStringArray&) {
  server.ACLWasDeleted(request.Login(), request.words.toi(2));
}

void ListTime(StatusServer& server, const Request& request, cpStringArray& reply) {
  cpStringTable table;
  reply.Construct("%f", server.InterfaceListTime(table, request.id));
  std::string csv;
  table.ToCSV(csv);
  reply.PushCopy(csv);
}

void EntryExpired(StatusServer& server, const Request& request, cpStringArray&) { server.ACLEntryExpired(request.id); }

void ApproveACL(StatusServer& server, const Request& request, cpStringArray&) { server.ApproveACL(request.id); }

// A third string, when sent, says who or what made the working copy useless.
void UncacheACL(StatusServer& server, const Request& request, cpStringArray&) {
  server.DropListState(request.id, request.words.size() > 2 ? request.words.Get(2) : "");
}

// From another process the saved list is read afresh on its next use; inside
// the daemon the saving page holds the cached copy itself.
void Saved(StatusServer& server, const Request& request, cpStringArray&) {
  if (!request.inProcess) server.DropListState(request.id, "a save made outside the list editor");
  server.ACLSaved(request.id);
}

// What a page changed in a worker's copy; anything before "ok" says it was
// not all taken: "changed meanwhile" and the ids of the lists whose unsaved
// changes the daemon could not take.
void PageChangesMade(StatusServer& server, const Request& request, cpStringArray& reply) {
  std::vector<int> notKept;
  if (!server.TakePageChanges(request.words, notKept)) {
    reply.PushCopy("not taken");
  } else if (!notKept.empty()) {
    reply.PushCopy(kChangedMeanwhile);
    for (int id : notKept) reply.Construct("%d", id);
  }
}

// A saving page in a worker or reader holds its copy and hands it back, as
// a page inside the daemon keeps it.
void Kept(StatusServer& server, const Request& request, cpStringArray&) { server.ACLSaved(request.id); }

const CommandRow kCommands[] = {
    {"dump", 1, Dump},
    {"page", 3, nullptr},
    {"deleteselection", 3, DeleteSelection},
    {"gettreestate", 3, GetTreeState},
    {"settreestate", 3, SetTreeState},
    {"modtreestate", 5, ModTreeState},
    {"dirtylist", 1, DirtyList},
    {"devicelistmod", 4, DeviceListMod},
    {"groupmembershipmod", 3, GroupMembershipMod},
    {"aclrolledback", 3, RolledBack, true},
    {"newoverride", 3, NewOverride},
    {"selection", 4, Selection},
    {"deleteacl", 3, DeleteACL, true},
    {"pagechanges", 7, PageChangesMade},
};

// Recognised only with a list id above 0 in the second string.
const CommandRow kIdCommands[] = {
    {"listtime", 2, ListTime},           {"entryexpired", 2, EntryExpired},
    {"approveacl", 2, ApproveACL, true}, {"uncacheacl", 2, UncacheACL, true},
    {"aclsaved", 2, Saved, true},
    {"aclkept", 2, Kept, true},
};

// Every answer but those of "listtime" and "gettreestate" ends with "ok".
bool EndsWithOk(const CommandRow& row) { return row.run != ListTime && row.run != GetTreeState; }

// The row of the request's command (null when none, or when it has too few
// strings: refused then), with the list id of an id command.
const CommandRow* FindCommand(const cpStringArray& request, int& id, bool& refused) {
  const std::string word = request.empty() ? "" : request.Get(0);
  id = 0;
  refused = false;
  for (const CommandRow& row : kCommands) {
    if (word != row.word) continue;
    refused = request.size() < row.needs;
    return refused ? nullptr : &row;
  }
  if (request.size() < 2 || (id = request.toi(1)) <= 0) return nullptr;
  for (const CommandRow& row : kIdCommands)
    if (word == row.word) return &row;
  return nullptr;
}

}  // namespace

bool StatusServer::ChangesStoredLists(const cpStringArray& command) {
  int id;
  bool refused;
  const CommandRow* found = FindCommand(command, id, refused);
  return found != nullptr && found->changesLists;
}

CommandOutcome StatusServer::Execute(const cpStringArray& request, cpStringArray& reply, bool inProcess) {
  reply.clear();
  int id;
  bool refused;
  const CommandRow* found = FindCommand(request, id, refused);
  if (refused) return kCommandRefused;
  if (found != nullptr && found->run == nullptr && !inProcess) return kCommandPage;
  if (found == nullptr || found->run == nullptr) {
    reply.PushCopy("unrecognized command");
    return kCommandAnswered;
  }
  found->run(*this, Request{request, id, inProcess}, reply);
  if (found->changesLists) mMenus.ListsChanged();
  if (EndsWithOk(*found)) reply.PushCopy("ok");
  return kCommandAnswered;
}

void StatusServer::DumpState(cpStringArray& out) const {
  out.PushCopy("Dumping current state");
  out.PushCopy("");
  mAutoMods.DumpState(out);
  out.PushCopy("");
  ListCache::DumpState(out);
  mDepCache.DumpState(out);
}
