#ifndef VANTREL_SOAP_COMPARELIST_H
#define VANTREL_SOAP_COMPARELIST_H

#include <string>

#include "soap/WSDLBuilder.h"

// CompareACL: two versions of stored lists, each the current one or one
// rebuilt from the history (by event id or by revision, 1 the version before
// the latest change), returned with each entry's change note.
class CompareList : public WSDLFunc {
 public:
  std::string Name() const override { return "CompareACL"; }
  void InType(WSDLBuilder& b, DOMElement* complexType) override;
  void OutType(WSDLBuilder& b, DOMElement* complexType) override;
  Result Run(Request& request, WSDLBuilder& b, DOMElement* out, DOMElement* in) override;

  // The id of the revision-th newest history event of the list; logId is
  // untouched when there is none.
  bool RevisionToLogID(int& logId, int listId, int revision);
};

#endif
