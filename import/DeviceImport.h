#ifndef VANTREL_IMPORT_DEVICEIMPORT_H
#define VANTREL_IMPORT_DEVICEIMPORT_H

#include <map>
#include <memory>
#include <string>

#include "base/cpNumberArray.h"
#include "base/cpStringArray.h"
#include "import/ConfigImport.h"

class Device;
class Interface;
class cpBuffer;
class cpStringTable;

// Creates devices from a device list file, a tab-separated text of one
// device per line (type, protocol, address, credential mode, login, password,
// enable password, name, timeout, change tracker interval), and with the
// load option reads each new device's configuration and creates its
// interfaces with their lists. Every outcome is collected as a note or an
// error line for the caller to print.
class DeviceImport : public ConfigImport {
 public:
  DeviceImport();
  ~DeviceImport() override;

  void SetOptions(bool load, bool allInterfaces, bool listNameAsInterface, bool combine, bool namedSublists,
                  bool overwrite);
  // True when at least one device was saved.
  bool ParseFile(const std::string& path);
  bool ParseBuffer(const cpBuffer& text);

  // The configuration step for one saved device; only with the load option.
  void ParseConfig(Device& device);
  // Its work once the configuration is read: the device's interfaces, lists
  // and objects from the configuration's lines.
  void ImportConfig(Device& device, const cpStringArray& config);
  // Fills the just-saved interface's own list with the access list listName
  // of the text, or with one include of the named ACL stored for it.
  bool ImportListToInterface(Interface& itf, const cpBuffer& text, const std::string& listName);
  // Stores the access list listName of the text as a named ACL with its
  // network and service objects; true also when found unchanged or already
  // handled in this run.
  bool DoImportList(const cpBuffer& text, const std::string& listName);

  // A cell as an index into a lower-case descriptor table: a number in range,
  // an exact name, or else the most similar name, with a warning.
  bool Resolve(unsigned int& index, const cpStringArray& names, const std::string& text);
  // The help on the columns of the file.
  static std::string Usage();

  cpStringArray& Errors() { return mErrors; }
  cpStringArray& Notes() { return mNotes; }

 private:
  bool ParseRow(const cpStringTable& rows, uint32_t row, const cpStringArray* tables);
  bool FillDevice(Device& device, const cpStringTable& rows, uint32_t row, const cpStringArray* tables);
  void ImportRow(Device& device, const cpBuffer& text, const cpStringTable& bindings, uint32_t& row);
  bool CreateInterface(Device& device, const cpBuffer& text, const std::string& listName, int direction,
                       const std::string& firstName, const std::string& names, bool ipv6);
  bool ImportObjects(const cpBuffer& text, const std::string& listName, AppList& list);
  // The lists the configuration's bindings name, read together (on several
  // threads for a large configuration) before they are stored one by one.
  void ReadBoundLists(const cpBuffer& text, const cpStringTable& bindings);
  // A bound list as read with the others, the first time it is asked for;
  // read anew after that, or when the bindings did not name it. Null when
  // the list could not be read.
  std::unique_ptr<AppList> ReadList(const cpBuffer& text, const std::string& listName);

  bool mLoadConfig = false;
  bool mAllInterfaces = false;
  bool mListNameAsInterface = false;
  bool mCombineInterfaces = false;
  bool mNamedSublists = false;
  bool mOverwrite = false;
  cpStringArray mListNames;
  cpNumberArray mListIDs;
  cpStringArray mErrors;
  cpStringArray mNotes;
  // The bound lists read together, each null when it could not be read.
  std::map<std::string, std::unique_ptr<AppList>> mReadAhead;
  int mDeviceCount = 0;
};

#endif
