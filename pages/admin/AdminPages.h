#ifndef VANTREL_PAGES_ADMIN_ADMINPAGES_H
#define VANTREL_PAGES_ADMIN_ADMINPAGES_H

#include "pages/common/PageRow.h"

// The pages of administration: the daemons' state, users, updates.
const PageRows& AdminPageRows();

#endif
