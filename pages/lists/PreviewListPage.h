#ifndef VANTREL_PAGES_LISTS_PREVIEWLISTPAGE_H
#define VANTREL_PAGES_LISTS_PREVIEWLISTPAGE_H

class Request;

// The page "previewlist": the commands a deployment would send for the
// interface target, built as the deployment builds them but without
// contacting the device or changing anything. Shown in a scroll box, or with
// a non-empty item download as the attachment "preview.txt".
void PreviewListPage(Request& request);

#endif
