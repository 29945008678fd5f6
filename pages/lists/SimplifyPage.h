#ifndef VANTREL_PAGES_LISTS_SIMPLIFYPAGE_H
#define VANTREL_PAGES_LISTS_SIMPLIFYPAGE_H

class Request;

// The page "simplify": removes the redundant entries of the stored list
// aclid in a background run and saves the result as a new revision
// ("Simplified"). A request shows the list's heading and the Simplify
// button; a posted action "Simplify" without token starts the run, whose
// progress the browser polls (token); a posted Cancel with the token stops
// it and returns to the editor. Items device, target and group only shape
// the navigation bar. Every request, polls and Cancel included, needs the
// right to write ACLs.
void SimplifyPage(Request& request);

#endif
