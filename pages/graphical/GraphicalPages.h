#ifndef VANTREL_PAGES_GRAPHICAL_GRAPHICALPAGES_H
#define VANTREL_PAGES_GRAPHICAL_GRAPHICALPAGES_H

#include "pages/common/PageRow.h"

// The pages of the graphical view and the desktop client's exchange.
const PageRows& GraphicalPageRows();

#endif
