// The RPC library's functions that the built-in inetd calls for its RPC
// services, loaded when it first registers one: the library brings Kerberos
// with it, which no page request or command needs at its start.
#include <rpc/pmap_clnt.h>
#include <rpc/rpc.h>

#include "base/lazy/LazyLibrary.h"

namespace {

LazyLibrary gRpc("libtirpc.so.3");

}  // namespace

VANTREL_LAZY_FUNCTION(gRpc, bool_t, pmap_set, (u_long program, u_long version, int protocol, int port),
                      (program, version, protocol, port))
VANTREL_LAZY_FUNCTION(gRpc, bool_t, pmap_unset, (u_long program, u_long version), (program, version))
