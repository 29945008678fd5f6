#ifndef VANTREL_PAGES_IMPORT_IMPORTPAGES_H
#define VANTREL_PAGES_IMPORT_IMPORTPAGES_H

#include "pages/common/PageRow.h"

// The pages of import and change tracking.
const PageRows& ImportPageRows();

#endif
