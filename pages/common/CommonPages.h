#ifndef VANTREL_PAGES_COMMON_COMMONPAGES_H
#define VANTREL_PAGES_COMMON_COMMONPAGES_H

#include "pages/common/PageRow.h"

// The pages of the frame itself: welcome, logout and the scripts' settings.
const PageRows& CommonPageRows();

#endif
