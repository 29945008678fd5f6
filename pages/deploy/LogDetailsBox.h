#ifndef VANTREL_PAGES_DEPLOY_LOGDETAILSBOX_H
#define VANTREL_PAGES_DEPLOY_LOGDETAILSBOX_H

#include "web/Markup.h"

// The popup in which logpage.js shows a deployment row's details (the hidden
// "detailscontent" + row of PrintLogTable), closed by its "Hide" link.
inline Markup LogDetailsBox() {
  return Markup(
      "<div id='detailsdiv' >\n<span><a id='closeDetails' class='closeDetails' href='#'><strong>Hide</strong></a>"
      "</span>\n<h2>Log Details</h2>\n<div id='detailsdivcontent'></div>\n</div> <!-- end details div-->\n");
}

#endif
