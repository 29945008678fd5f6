#ifndef VANTREL_PAGES_LISTS_LISTSPAGES_H
#define VANTREL_PAGES_LISTS_LISTSPAGES_H

#include "pages/common/PageRow.h"

// The pages of lists: the list editor's companions, the list indexes and
// the searches over a list's entries.
const PageRows& ListsPageRows();

#endif
