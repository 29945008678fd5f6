#ifndef VANTREL_PAGES_DEPLOY_LOGDETAILSBOX_H
#define VANTREL_PAGES_DEPLOY_LOGDETAILSBOX_H

// The popup in which logpage.js shows a deployment row's details (the hidden
// "detailscontent" + row of PrintLogTable), closed by its "Hide" link.
inline const char* LogDetailsBox() {
  return "<div id='detailsdiv' >\n<span><a id='closeDetails' class='closeDetails' href='#'><strong>Hide</strong></a>"
         "</span>\n<h2>Log Details</h2>\n<div id='detailsdivcontent'></div>\n</div> <!-- end details div-->\n";
}

#endif
