#ifndef VANTREL_AUTH_RADCLIENT_H
#define VANTREL_AUTH_RADCLIENT_H

#include <netinet/in.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

// The RADIUS client (RFC 2865, with the Message-Authenticator of RFC 2869) that
// the "radius" back end uses for Access-Requests, with accounting (RFC 2866)
// and a small server side. Calls answer -1 on failure and leave a text for
// rad_strerror.

enum RadCode { kRadAccessRequest = 1, kRadAccessAccept = 2, kRadAccessReject = 3, kRadAccountingRequest = 4,
               kRadAccountingResponse = 5, kRadAccessChallenge = 11 };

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
RadHandle* rad_open();  // the same as rad_auth_open
// A handle for Accounting-Requests: port 0 is the "radacct" service, else 1813.
RadHandle* rad_acct_open();
// Port 0 is the "radius" UDP service, else 1812. 0 or -1.
int rad_add_server(RadHandle* h, const char* host, int port, const char* secret, int timeout, int tries);
// As rad_add_server, with a dead time (seconds a server that gave no valid
// answer is passed over; 0 never) and a local address to send from (null: the
// handle's, see rad_bind_to).
int rad_add_server_ex(RadHandle* h, const char* host, int port, const char* secret, int timeout, int tries,
                      int deadTime, const in_addr* bindTo);
// The local IPv4 address (network order) the socket binds to.
void rad_bind_to(RadHandle* h, in_addr_t address);
// Adds the servers of a configuration file (null: /etc/radius.conf), one a
// line: [auth|acct] host[:port] secret [timeout [tries [dead_time [bindto]]]].
// Lines of the other service are skipped. 0 or -1.
int rad_config(RadHandle* h, const char* path);
int rad_create_request(RadHandle* h, int code);
int rad_put_attr(RadHandle* h, int type, const void* value, size_t length);
int rad_put_string(RadHandle* h, int type, const char* text);
int rad_put_int(RadHandle* h, int type, uint32_t value);
int rad_put_addr(RadHandle* h, int type, in_addr address);
int rad_put_addr6(RadHandle* h, int type, in6_addr address);
// The Message-Authenticator placeholder, filled in when the packet is sent.
int rad_put_message_authentic(RadHandle* h);
// A Vendor-Specific attribute: vendor, vendor type and vendor length before
// the value.
int rad_put_vendor_attr(RadHandle* h, int vendor, int type, const void* value, size_t length);
int rad_put_vendor_addr(RadHandle* h, int vendor, int type, in_addr address);
int rad_put_vendor_addr6(RadHandle* h, int vendor, int type, in6_addr address);
int rad_put_vendor_int(RadHandle* h, int vendor, int type, uint32_t value);
int rad_put_vendor_string(RadHandle* h, int vendor, int type, const char* text);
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
// A returned value of 4 (16) bytes read as an IPv4 (IPv6) address or a 32-bit
// number, most significant byte first.
in_addr rad_cvt_addr(const void* value);
in6_addr rad_cvt_addr6(const void* value);
uint32_t rad_cvt_int(const void* value);
const char* rad_strerror(RadHandle* h);
// Copies the Request Authenticator of the request being built (or, on a
// server handle, of the request received) into out, which holds length
// bytes; answers 16, or -1 when out is too small or there is no request.
ssize_t rad_request_authenticator(RadHandle* h, unsigned char* out, size_t length);
// The shared secret of the server in use (the client of the request received
// on a server handle).
const char* rad_server_secret(RadHandle* h);
// Reveals a value hidden as RFC 2865 hides the User-Password (RFC 2548's
// MS-CHAP-MPPE-Keys): a malloc'd copy of length bytes, or null.
void* rad_demangle(RadHandle* h, const void* mangled, size_t length);
// Reveals a salted MS-MPPE key (RFC 2548 2.4.2): a malloc'd key, its length
// in *length, or null.
void* rad_demangle_mppe_key(RadHandle* h, const void* mangled, size_t mangledLength, size_t* length);
// Closes the socket and overwrites the secrets and the password before freeing.
void rad_close(RadHandle* h);

// The server side. A handle that answers requests arriving on the bound UDP
// socket fd; its "servers" (rad_add_server, rad_config) are the clients it
// accepts, by address, with their secrets. The socket stays the caller's.
RadHandle* rad_server_open(int fd);
// Reads one request: its code, -2 when it comes from no configured client,
// -3 when it is malformed or its authenticators do not verify, -1 on error.
// Its attributes are then read with rad_get_attr.
int rad_receive_request(RadHandle* h);
// Begins the response to the request received.
int rad_create_response(RadHandle* h, int code);
// Signs the response and sends it to where the request came from.
int rad_send_response(RadHandle* h);

// Whether a datagram from the given sender is a valid response to the request
// just sent to the server in use; a valid one becomes the response the
// attribute calls read. rad_send_request judges every datagram with it.
bool RadTakeResponse(RadHandle* h, const unsigned char* data, size_t length, const sockaddr_in& from);
// The identifier of the request being built, which a response must carry;
// for the fuzzer, which answers requests without a server.
int RadRequestIdentifier(const RadHandle* h);
// The same for a server handle: judges a datagram as a request the way
// rad_receive_request does and answers as it does.
int RadTakeRequest(RadHandle* h, const unsigned char* data, size_t length, const sockaddr_in& from);

#endif
