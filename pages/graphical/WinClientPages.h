#ifndef VANTREL_PAGES_GRAPHICAL_WINCLIENTPAGES_H
#define VANTREL_PAGES_GRAPHICAL_WINCLIENTPAGES_H

class Request;

// The desktop client's exchange of the stored graphical scene, both only
// while daemon-graphical is on. Each answers a packed buffer array as the
// download "exported.acl".

// "loadwinclient" (right "read acl"): message, the graphical list with every
// network and service list filled in, the coordinates and the network,
// device and service tables.
void LoadWinClientPage(Request& request);
// "savewinclient" (right "write acl", posted with the session's token): the
// POST item graphicaldata, the hexadecimal text of a packed buffer array of
// the list and the coordinates. The list is stored as the graphical group's,
// whatever group the uploaded coordinates name.
void SaveWinClientPage(Request& request);

#endif
