#ifndef VANTREL_AUTH_RADCLIENT_H
#define VANTREL_AUTH_RADCLIENT_H

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

// The RADIUS client (RFC 2865, with the Message-Authenticator of RFC 2869) that
// the "radius" back end uses for Access-Requests. Calls answer -1 on failure and
// leave a text for rad_strerror.

enum RadCode { kRadAccessRequest = 1, kRadAccessAccept = 2, kRadAccessReject = 3, kRadAccountingRequest = 4,
               kRadAccessChallenge = 11 };

enum RadAttribute {
  kRadUserName = 1,
  kRadUserPassword = 2,
  kRadChapPassword = 3,
  kRadServiceType = 6,
  kRadCallbackId = 20,
  kRadState = 24,
  kRadVendorSpecific = 26,
  kRadNasIdentifier = 32,
  kRadEapMessage = 79,
  kRadMessageAuthenticator = 80,
};

struct RadHandle;

// A handle without servers; null when memory runs out.
RadHandle* rad_auth_open();
// Port 0 is the "radius" UDP service, else 1812. 0 or -1.
int rad_add_server(RadHandle* h, const char* host, int port, const char* secret, int timeout, int tries);
int rad_create_request(RadHandle* h, int code);
int rad_put_attr(RadHandle* h, int type, const void* value, size_t length);
int rad_put_string(RadHandle* h, int type, const char* text);
int rad_put_int(RadHandle* h, int type, uint32_t value);
// Sends the request, trying every server in turn, and answers the code of the
// first valid response, or -1.
int rad_send_request(RadHandle* h);
// The next attribute of the response: its type, 0 after the last, -1 when one
// is malformed. The value points into the handle.
int rad_get_attr(RadHandle* h, const void** value, size_t* length);
// Reads the vendor header of a Vendor-Specific value: answers the vendor type
// and moves value and length to the vendor's own value; -1 when the header does
// not fit.
int rad_get_vendor_attr(uint32_t* vendor, const void** value, size_t* length);
// A malloc'd NUL-terminated copy; null when memory runs out.
char* rad_cvt_string(const void* value, size_t length);
const char* rad_strerror(RadHandle* h);
// Copies the Request Authenticator of the request being built; answers the
// bytes copied (16 at most).
size_t rad_request_authenticator(RadHandle* h, unsigned char* out, size_t length);
// Closes the socket and overwrites the secrets and the password before freeing.
void rad_close(RadHandle* h);

// Whether a datagram from the given sender is a valid response to the request
// just sent to the server in use; a valid one becomes the response the
// attribute calls read. rad_send_request judges every datagram with it.
bool RadTakeResponse(RadHandle* h, const unsigned char* data, size_t length, const sockaddr_in& from);

#endif
