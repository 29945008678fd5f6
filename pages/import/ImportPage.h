#ifndef VANTREL_PAGES_IMPORT_IMPORTPAGE_H
#define VANTREL_PAGES_IMPORT_IMPORTPAGE_H

#include <string>

#include "import/ConfigImport.h"

class CgiPost;
class Pages;
class cpBuffer;

// The import wizard's importer: scans the text for the offer, then imports
// what the operator ticked, each action writing its result as rows of the
// result table. The actions read the posted Overwrite/Create New choices and
// new names themselves from post. Scan exactly the text the actions are given.
class ImportPage : public ConfigImport {
 public:
  explicit ImportPage(CgiPost& post);
  ~ImportPage() override;

  // The conversion's notes in a box, one line each; nothing for no notes.
  static void ErrorMessage(Pages& page, const std::string& text);
  // The found object group at index, or the one a parsed list carries
  // (index unused then); at most one row.
  void DoImportNetwork(Pages& page, const cpBuffer& text, unsigned int index, ACLList* object);
  void DoImportService(Pages& page, const cpBuffer& text, unsigned int index, ACLList* object);
  // The found list remoteName into the stored list listId (a new one when 0
  // or less) under listName and listType; importFile, the uploaded file's
  // name, becomes the list's first entry, a note.
  void DoImportList(Pages& page, int listId, const cpBuffer& text, const std::string& remoteName,
                    const std::string& listName, bool unroll, int listType, const std::string& importFile);
  // Whether a new list of the type may not be stored under the name typed
  // for the found item: when the offer had no Overwrite/Create New choice
  // for it, a stored list of the type bears the name (stored since the
  // offer, or typed), and a second one would be made unasked. A refusal
  // writes the item's failed row and the reason.
  bool NewListRefused(Pages& page, int listType, const std::string& foundName, const std::string& name,
                      bool choiceOffered);

 private:
  struct GroupKind;
  static const GroupKind kNetworkGroups;
  static const GroupKind kServiceGroups;
  void DoImportGroup(const GroupKind& kind, Pages& page, const cpBuffer& text, unsigned int index, ACLList* object);
  // Stores the list's object groups and points its rules at the stored ids;
  // false when one could not be stored.
  bool ImportListGroups(Pages& page, const cpBuffer& text, AppList& list);

  CgiPost& mPost;
};

#endif
