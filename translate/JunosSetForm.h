#ifndef VANTREL_TRANSLATE_JUNOSSETFORM_H
#define VANTREL_TRANSLATE_JUNOSSETFORM_H

#include <string>
#include <string_view>

#include "base/cpStringArray.h"

// JUNOS shows its configuration as "set" commands on request ("show
// configuration | display set"). Each command names one statement by its
// whole path; which words of the path are statements and which are their
// values only the device's grammar tells. These functions know that grammar
// for the parts the filter readers use (firewall filters, prefix lists,
// configuration groups and their application, interface filter bindings)
// and write those parts in the hierarchical form. The commands a loaded file
// of them may also hold are followed in order as the device does: "delete"
// takes the statement away, "insert" moves it before or after a sibling,
// "deactivate" and "activate" mark it inactive and active again, and a
// terminating action set in a term's "then" replaces the one set before;
// every other command is passed over.
namespace junos {

// Whether the text is a configuration in set form: its lines hold "set" commands of the parts above and no block of the
// hierarchical form.
bool IsSetForm(std::string_view text);
// The hierarchical text of the parts above.
std::string SetFormToBlocks(const cpStringArray& lines);

}  // namespace junos

#endif
