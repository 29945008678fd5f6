#ifndef VANTREL_PAGES_LISTS_LISTSPAGES_H
#define VANTREL_PAGES_LISTS_LISTSPAGES_H

#include "pages/common/PageRow.h"

// The pages of stored lists: the indexes of ACLs, networks and services and
// their editors.
const PageRows& ListsPageRows();

#endif
