#ifndef VANTREL_PAGES_GRAPHICAL_GRAPHICALPAGE_H
#define VANTREL_PAGES_GRAPHICAL_GRAPHICALPAGE_H

#include <string>

class Request;

// The graphical view (right "write acl" for every request): the frame page
// whose body a background process fills with the picture, the tools, the
// pan tool and the filters; the POST item action for the view's actions
// (answered as script and element chunks); the GET item item for the
// pictures (PNG) and the daemon's dump. Everything goes to the graphical
// daemon; the page keeps no state. Reads x, y and id as GET items.
void GraphicalPage(Request& request);
void GraphicalAction(Request& request, const std::string& action);
void GraphicalItem(const std::string& item);

#endif
