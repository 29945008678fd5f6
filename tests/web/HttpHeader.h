#ifndef VANTREL_TESTS_WEB_HTTPHEADER_H
#define VANTREL_TESTS_WEB_HTTPHEADER_H

// The lines every answer carries after "Cache-Control: no-cache" when its
// page has no inline script, byte for byte.
#define VANTREL_SECURITY_LINES                                                                                    \
  "Content-Security-Policy: default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src "   \
  "'self' data:; object-src 'none'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'\n"               \
  "X-Frame-Options: DENY\n"                                                                                      \
  "X-Content-Type-Options: nosniff\n"

// The whole header of an HTML page without inline script.
inline constexpr char kHtmlPageHeader[] = "Content-type: text/html\nCache-Control: no-cache\n" VANTREL_SECURITY_LINES "\n";

#endif
