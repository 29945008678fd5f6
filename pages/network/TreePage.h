#ifndef VANTREL_PAGES_NETWORK_TREEPAGE_H
#define VANTREL_PAGES_NETWORK_TREEPAGE_H

class Request;

// The page "tree": the whole network as one nested list of folders (taken
// from the devices' names), devices, virtual devices and interfaces, with
// their setup, list and history links. The nodes a user opened stay open:
// each click posts the node's block name (item div) and new state (item
// open, 1 or 0), kept per session by the status daemon and between sessions
// in the user setting "TreeState".
void TreePage(Request& request);

#endif
