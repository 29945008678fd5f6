#ifndef VANTREL_IMPORT_CONFIGIMPORT_H
#define VANTREL_IMPORT_CONFIGIMPORT_H

#include <string>

#include "base/cpNumberArray.h"
#include "base/cpStringArray.h"
#include "translate/ACLImport.h"

class ACLList;
class AppList;
class cpBuffer;

// Stores the network and service objects of a scanned configuration as
// Network and Service lists, each scanned name at most once for the life of
// the object, and remembers under which id each one now lives, so that the
// access lists imported afterwards can point at the stored objects. Scan the
// text first; then call DoImportNetwork and DoImportService with that text.
class ConfigImport : public ACLImport {
 public:
  ConfigImport();
  ~ConfigImport() override;

  // True when the object is stored, found unchanged in a same-named stored
  // list, or was handled before by this object; changed only when a list was
  // saved. With asNew the object becomes a new list called name; otherwise
  // it is stored under its scanned name, over a same-named list if any. The
  // object is the parsed list's own copy, or null for the scanned name at
  // index.
  bool DoImportNetwork(bool& changed, const cpBuffer& text, unsigned int index, bool asNew, std::string name,
                       ACLList* object);
  bool DoImportService(bool& changed, const cpBuffer& text, unsigned int index, bool asNew, std::string name,
                       ACLList* object);

  // The same members both ways, in any order and repetition. Services also
  // compare each member's protocol, so a port changed from tcp to udp counts.
  static bool EqualNetworks(const AppList& a, const AppList& b);
  static bool EqualServices(const AppList& a, const AppList& b);

  // Scanned names of the objects stored or found unchanged, and at the same
  // position the id of the list holding each.
  const cpStringArray& NetworkNames() const { return mNetworkNames; }
  const cpStringArray& ServiceNames() const { return mServiceNames; }
  const cpNumberArray& NetworkIDs() const { return mNetworkIDs; }
  const cpNumberArray& ServiceIDs() const { return mServiceIDs; }

 protected:
  cpStringArray mNetworkNames;
  cpStringArray mServiceNames;
  cpNumberArray mNetworkIDs;
  cpNumberArray mServiceIDs;

 private:
  struct ObjectKind;
  static const ObjectKind kNetworkKind;
  static const ObjectKind kServiceKind;
  bool DoImportObject(const ObjectKind& kind, bool& changed, const cpBuffer& text, unsigned int index, bool asNew,
                      const std::string& name, ACLList* object);
  bool BuildObject(const ObjectKind& kind, AppList& list, const cpBuffer& text, const std::string& scanned,
                   ACLList* object);
  cpStringArray& Names(const ObjectKind& kind);
  cpNumberArray& IDs(const ObjectKind& kind);
};

#endif
