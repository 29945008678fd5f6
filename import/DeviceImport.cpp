/*
 * Turns a tab-separated device list into saved devices, one table row at a time. Each row's cells
 * are trimmed, its type, protocol and authentication cells are resolved to indexes in descriptor
 * tables, and the filled device is saved before its configuration step runs. A failing row is
 * reported and the next one still gets its turn. Errors and notes collect in the object for the
 * caller, and the help text is built from the same descriptor tables that the parser reads.
 */
#include "import/DeviceImport.h"

#include <cctype>

#include "base/cpBuffer.h"
#include "base/cpStringTable.h"
#include "base/cpsAddresses.h"
#include "base/cpsNumbers.h"
#include "base/cpsStrings.h"
#include "records/AppList.h"
#include "records/Device.h"

namespace {

// The columns of a device list file.
enum Column {
  // The order is that of the file's columns, and the closing count sets the table width; a new
  // column also needs its line in Usage.
  kColumnType,
  kColumnProtocol,
  kColumnAddress,
  kColumnAuth,
  kColumnLogin,
  kColumnPassword,
  kColumnEnable,
  kColumnName,
  kColumnTimeout,
  kColumnTracker,
  kColumnCount
};

// The descriptor tables the file's name-or-number columns refer to.
struct Descriptor {
  const char* (*name)(int index);
  int count;
};
// The counts bound the indexes passed to the name functions: 12 types means 0 to 11.
const Descriptor kTypes = {Device::GetTypeDesc, 12};
const Descriptor kProtocols = {Device::GetProtoDesc, 7};
const Descriptor kAuthTypes = {Device::GetAuthDesc, 3};

// The cast to unsigned char matters because tolower is undefined for negative values, which bytes
// above 127 can be in a plain char.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

// Keeps the descriptor order, so that a position in the result is the descriptor's own index.
cpStringArray LowerNames(const Descriptor& table) {
  cpStringArray names;
  for (int i = 0; i < table.count; ++i) names.push_back(Lower(table.name(i)));
  return names;
}

void AppendTable(std::string& out, const Descriptor& table) {
  for (int i = 0; i < table.count; ++i) out += "\t" + std::to_string(i) + ": " + table.name(i) + "\n";
}

void StripCell(char* cell) {
  cpsStripLeadingSpace(cell);
  cpsStripTrailingSpace(cell);
}

}  // namespace

DeviceImport::DeviceImport() {}
DeviceImport::~DeviceImport() {}

void DeviceImport::SetOptions(bool load, bool allInterfaces, bool listNameAsInterface, bool combine,
                              bool namedSublists, bool overwrite) {
  // Set before parsing, since each row's configuration step reads these while the file is being
  // worked through; all are off by default.
  mLoadConfig = load;
  mAllInterfaces = allInterfaces;
  mListNameAsInterface = listNameAsInterface;
  mCombineInterfaces = combine;
  mNamedSublists = namedSublists;
  mOverwrite = overwrite;
}

bool DeviceImport::ParseFile(const std::string& path) {
  // Cleared here as well as in ParseBuffer, so that a failed read does not report errors of an
  // earlier run.
  mErrors.clear();
  cpBuffer text;
  if (!text.ReadFile(path.c_str(), 0)) {
    mErrors.Construct("Could not read file: %s", path.c_str());
    return false;
  }
  return ParseBuffer(text);
}

bool DeviceImport::ParseBuffer(const cpBuffer& text) {
  // Errors and the device count start afresh, but notes stay and build up over several calls.
  mErrors.clear();
  mDeviceCount = 0;
  cpStringTable rows;
  rows.SetWidth(kColumnCount);
  std::string whole(text.c_str(), text.length());
  // Text that cannot be split leaves no rows, and so ends in the "No devices found" error below.
  if (!rows.AddDelimited(whole.c_str(), "\t")) rows.clear();
  rows.Iterate(StripCell);
  // FillDevice picks these by position: 0 for types, 1 for protocols, 2 for authentication.
  const cpStringArray tables[] = {LowerNames(kTypes), LowerNames(kProtocols), LowerNames(kAuthTypes)};
  for (uint32_t row = 0; row < rows.Height(); ++row)
    if (!ParseRow(rows, row, tables)) mErrors.Construct("Line %u Failed", row + 1);
  // One saved device is enough for success, so a true result can still come with errors for other
  // rows.
  if (mDeviceCount == 0) {
    mErrors.push_back("No devices found in input file");
    return false;
  }
  return true;
}

// One line of the file: the device saved and its configuration read, or
// false with the reason among the errors.
bool DeviceImport::ParseRow(const cpStringTable& rows, uint32_t row, const cpStringArray* tables) {
  Device device;
  if (!FillDevice(device, rows, row, tables)) return false;
  // The save comes before ParseConfig because interfaces are stored with the device's id as their
  // parent.
  if (!device.Save().IsOk()) {
    mErrors.Construct("Couldn't save device %s", device.Name().c_str());
    return false;
  }
  mNotes.Construct("Device: %s saved", device.Name().c_str());
  ParseConfig(device);
  // Counted even when the configuration step reported errors, as the device itself is saved.
  ++mDeviceCount;
  return true;
}

// Stops at the first bad cell with its error recorded; nothing has been saved by then.
bool DeviceImport::FillDevice(Device& device, const cpStringTable& rows, uint32_t row, const cpStringArray* tables) {
  auto cell = [&](int column) { return std::string(rows.Get(column, row)); };
  unsigned int index = 0;
  if (!Resolve(index, tables[0], cell(kColumnType))) return false;
  device.SetType(static_cast<int>(index));
  if (!Resolve(index, tables[1], cell(kColumnProtocol))) return false;
  device.SetProto(static_cast<int>(index));
  device.SetAddress(cell(kColumnAddress));
  if (!cpsIsValidHostAddress(device.Address())) {
    mErrors.Construct("Invalid Device Address: %s", device.Address().c_str());
    return false;
  }
  if (!Resolve(index, tables[2], cell(kColumnAuth))) return false;
  device.SetAuthType(static_cast<int>(index));
  device.SetLoginName(cell(kColumnLogin));
  device.SetPassword(cell(kColumnPassword));
  device.SetEnablePass(cell(kColumnEnable));
  device.SetName(cell(kColumnName));
  // A device without a name is listed under its address.
  if (device.Name().empty()) device.SetName(device.Address());
  device.SetTimeout(cell(kColumnTimeout));
  device.SetTrackerInterval(cell(kColumnTracker));
  return true;
}

bool DeviceImport::Resolve(unsigned int& index, const cpStringArray& names, const std::string& text) {
  if (cpsWholeStringIsNumber(text.c_str())) {
    index = static_cast<unsigned int>(strtoul(text.c_str(), nullptr, 10));
    // The length limit covers numbers too long for the conversion: nine digits still fit in 32
    // bits. With 12 names, "11" is accepted and "12" is out of range.
    if (text.size() > 9 || index >= names.size()) {
      mErrors.Construct("%s is out of range", text.c_str());
      return false;
    }
    return true;
  }
  // The tables are in lower case, so an exact name matches in whatever case it was typed.
  std::string lower = Lower(text);
  uint32_t found = 0;
  if (names.FindString(found, lower.c_str())) {
    index = found;
    return true;
  }
  // Sorting is done on a copy, because index must be a position in the unsorted names.
  cpStringArray sorted(names);
  sorted.Sort();
  sorted.AutoComplete(lower);
  index = names.MostSimilar(lower);
  // The guess is listed among the errors, yet the result is true and the row goes on with the
  // guessed index.
  mErrors.Construct("\"%s\" not found: guessing \"%s\"", text.c_str(), names.SafeGet(index));
  return true;
}

// The numbers printed beside the names are the ones Resolve accepts, as both come from the same
// tables.
std::string DeviceImport::Usage() {
  std::string out = "File format is tab delimited text. First 4 columns are required\n"
                    "Column 1: Type  (use name or number)\n";
  AppendTable(out, kTypes);
  out += "Column 2: Protocol (use name or number)\n";
  AppendTable(out, kProtocols);
  out += "Column 3; Address or IP\nColumn 4: Authentication Type (use name or number)\n";
  AppendTable(out, kAuthTypes);
  out += "Column 5: Login name\nColumn 6: Password\nColumn 7: Enable password\n";
  out += "Column 8: Description  (ex: \"My Device\" or \"/My Folder/My Device\")\n";
  out += "Column 9: Timeout (ex: \"5 minutes\")\n";
  out += "Column 10: Change Tracker Interval (ex: \"5 minutes\")\n";
  return out;
}
