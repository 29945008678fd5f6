/*
 * Packs the stored graphical scene into one binary download and takes an edited scene back from a
 * posted hexadecimal text. Both entry points test the configuration switch first, then fill an
 * array of buffers whose element 0 is an error text, empty on success, and pass it to one shared
 * writer. An upload is decoded and parsed as a whole before the stored group key replaces the
 * uploaded one, and saving comes last.
 */
#include "pages/graphical/WinClientPages.h"

#include <cstdio>
#include <string>

#include "acl/ACLList.h"
#include "base/cpBuffer.h"
#include "base/cpBufferArray.h"
#include "base/cpConfig.h"
#include "base/cpLog.h"
#include "base/cpStringTable.h"
#include "graphics/GraphicalStorage.h"
#include "records/AppList.h"
#include "web/CgiPage.h"
#include "web/CgiPost.h"
#include "web/Pages.h"
#include "web/Request.h"

namespace {

const char kGroupKey[] = "autoGroup";

// The exchange belongs to the graphical view, which the key switches on.
bool TurnedOff(const Request& request) {
  // A missing key counts as off. True means the notice has already been written, so the caller
  // must return without output of its own.
  if (gConfig.GetConfigBoolValue("daemon-graphical", false)) return false;
  Pages page(request, "", nullptr);
  page.Output("Administratively Turned Off");
  return true;
}

void WriteAnswer(const cpBufferArray& elements) {
  CgiPage::PrintHttpHeader("application/octet-stream", "Content-Disposition: attachment; filename=exported.acl\n");
  cpBuffer packed;
  (void)elements.Pack(packed);
  CgiPage::OutputBuffer(packed);
  fflush(stdout);
}

// Packing into a buffer of its own makes the object one element of the outer array, which a reader
// can unpack by itself.
void PushPacked(cpBufferArray& elements, const cpSerialize& object) {
  cpBuffer packed;
  (void)object.Pack(packed);
  elements.PushCopy(packed);
}

// Every stored list of the table's rows as an object of the list's kind.
void FillObjects(ACLList& list, const cpStringTable& table, ACLList* (ACLList::*object)(unsigned int, bool)) {
  // Column 0 holds the list's id. A row whose list does not load is skipped and the rest are still
  // filled.
  for (uint32_t row = 0; row < table.Height(); ++row) {
    const int id = table.toi(0, row);
    AppList stored;
    if (!stored.LoadNormal(id).IsOk()) continue;
    ACLList* target = (list.*object)(static_cast<unsigned int>(id), true);
    if (target != nullptr) (void)target->CopyList(stored);
  }
}

// The upload's list and coordinates; false when the text does not hold them.
bool ParseUpload(const std::string& hex, ACLList& list, cpConfig& coords) {
  cpBuffer bytes;
  cpBufferArray elements;
  // The order matters: the text must decode before it can be unpacked, and the size test guards
  // positions 0 and 1 read below. Further elements are ignored.
  if (!bytes.FromHex(hex) || !elements.Unpack(bytes) || elements.size() < 2) return false;
  const cpBuffer* listBytes = elements.GetBuffer(0);
  if (listBytes == nullptr || list.ReadFromBuffer(*listBytes) == 0) return false;
  const cpBuffer* coordBytes = elements.GetBuffer(1);
  return coordBytes != nullptr && coords.Unpack(*coordBytes);
}

// The group is the one the stored coordinates name, never the one the
// upload names: an upload could otherwise overwrite any group's list.
void KeepStoredGroup(cpConfig& uploaded) {
  cpConfig stored;
  ReadGraphicalCoords(stored);
  const char* group = stored.GetConfigValue(kGroupKey, static_cast<const char*>(nullptr));
  // With group 7 stored and 12 uploaded, 7 is saved; with none stored, the uploaded key is
  // dropped.
  if (group != nullptr)
    uploaded.SetConfigValue(kGroupKey, group);
  else
    uploaded.RemoveKey(kGroupKey);
}

}  // namespace

void LoadWinClientPage(Request& request) {
  if (TurnedOff(request)) return;
  ACLList list;
  cpConfig coords;
  cpStringTable networks, devices, services;
  std::string message;
  if (LoadGraphicalData(list, coords, networks, devices, services)) {
    FillObjects(list, networks, &ACLList::GetNetworkByID);
    FillObjects(list, services, &ACLList::GetServiceByID);
  } else {
    message = "Couldn't read data from database";
  }
  // Readers go by position: message 0, list 1, coordinates 2, networks 3, devices 4, services 5. A
  // failed load still sends all six.
  cpBufferArray elements;
  elements.PushCopy(message.data(), static_cast<uint32_t>(message.size()));
  cpBuffer listBytes;
  (void)list.WriteToBufferV7(listBytes, true);
  elements.PushCopy(listBytes);
  PushPacked(elements, coords);
  PushPacked(elements, networks);
  PushPacked(elements, devices);
  PushPacked(elements, services);
  WriteAnswer(elements);
}

void SaveWinClientPage(Request& request) {
  if (TurnedOff(request)) return;
  ACLList list;
  cpConfig coords;
  std::string message;
  if (!ParseUpload(request.Post().GetItem("graphicaldata", std::string()), list, coords)) {
    message = "Posted data could not be parsed";
  } else {
    // Must come before the save, which is handed these coordinates.
    KeepStoredGroup(coords);
    if (!SaveGraphicalData(list, coords)) message = "Error saving data to database";
  }
  cpBufferArray elements;
  elements.PushCopy(message.data(), static_cast<uint32_t>(message.size()));
  WriteAnswer(elements);
}
