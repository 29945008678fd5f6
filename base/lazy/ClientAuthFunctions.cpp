// The Kerberos (GSSAPI) and LDAP functions of the database client, where it
// is linked from its static archive: they are loaded when the client first
// uses them (GSSAPI over TCP connections, LDAP for service lookups),
// never at the start of every process. Declared here as the client calls
// them; every argument is an integer or a pointer.
#include <cstdint>

#include "base/lazy/LazyLibrary.h"

namespace {

// The constexpr constructor keeps just the pointer to this name, so both objects are ready before
// any dynamic initializer runs. The first Function() call on an object opens its library.
LazyLibrary gGssapi("libgssapi_krb5.so.2");
// A separate object, so a process that uses GSSAPI without an LDAP lookup opens one library. If
// this name cannot be found, the process exits with code 1 at its first LDAP call.
LazyLibrary gLdap("libldap-2.5.so.0");

// The name type of host-based services, 1.2.840.113554.1.2.1.4; the
// library compares name types by value.
unsigned char kHostBasedServiceOid[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x12, 0x01, 0x02, 0x01, 0x04};
// The library reads this through a pointer as its own OID structure: a 32-bit length, then the
// pointer, at offset 8 on 64-bit Linux after padding. Reordering the members would still compile.
struct OidDescription {
  // Counts encoded bytes, not the numbers of the dotted form: sizeof gives 10 here for eight
  // numbers.
  uint32_t length;
  void* elements;
} kHostBasedService = {sizeof kHostBasedServiceOid, kHostBasedServiceOid};

}  // namespace

// Serves returned codes and plain numbers such as time and flags. It must stay 32 bits wide,
// because the library writes results through Status pointers.
typedef uint32_t Status;
typedef void* Handle;
// A declaration is enough, since the wrappers pass the pointer on without looking inside.
struct timeval;

extern "C" {
// The client reads this variable without a call that could trigger loading, so it has to exist at
// link time. Pointing it to the local copy works because gss_import_name compares the type by
// value.
void* GSS_C_NT_HOSTBASED_SERVICE = &kHostBasedService;
}

// The parameter list types both the wrapper and, through decltype, the pointer from dlsym, which
// looks up by name alone, so two swapped Handle arguments would still compile. The lookup uses the
// library's own handle and therefore finds its function, not this wrapper of the same name.
VANTREL_LAZY_FUNCTION(gGssapi, Status, gss_acquire_cred,
                      (Status * m, Handle name, Status time, Handle mechs, int usage, Handle* cred, Handle* actual,
                       Status* rec),
                      (m, name, time, mechs, usage, cred, actual, rec))
VANTREL_LAZY_FUNCTION(gGssapi, Status, gss_delete_sec_context, (Status * m, Handle* context, Handle token),
                      (m, context, token))
VANTREL_LAZY_FUNCTION(gGssapi, Status, gss_display_status,
                      (Status * m, Status value, int type, Handle mech, Status* more, Handle text),
                      (m, value, type, mech, more, text))
VANTREL_LAZY_FUNCTION(gGssapi, Status, gss_import_name, (Status * m, Handle text, Handle type, Handle* name),
                      (m, text, type, name))
VANTREL_LAZY_FUNCTION(gGssapi, Status, gss_init_sec_context,
                      (Status * m, Handle cred, Handle* context, Handle target, Handle mech, Status flags, Status time,
                       Handle bindings, Handle input, Handle* actual, Handle output, Status* retFlags, Status* rec),
                      (m, cred, context, target, mech, flags, time, bindings, input, actual, output, retFlags, rec))
VANTREL_LAZY_FUNCTION(gGssapi, Status, gss_release_buffer, (Status * m, Handle buffer), (m, buffer))
VANTREL_LAZY_FUNCTION(gGssapi, Status, gss_release_cred, (Status * m, Handle* cred), (m, cred))
VANTREL_LAZY_FUNCTION(gGssapi, Status, gss_release_name, (Status * m, Handle* name), (m, name))
VANTREL_LAZY_FUNCTION(gGssapi, Status, gss_unwrap,
                      (Status * m, Handle context, Handle input, Handle output, int* conf, Status* qop),
                      (m, context, input, output, conf, qop))
VANTREL_LAZY_FUNCTION(gGssapi, Status, gss_wrap,
                      (Status * m, Handle context, int conf, Status qop, Handle input, int* state, Handle output),
                      (m, context, conf, qop, input, state, output))
VANTREL_LAZY_FUNCTION(gGssapi, Status, gss_wrap_size_limit,
                      (Status * m, Handle context, int conf, Status qop, Status size, Status* max),
                      (m, context, conf, qop, size, max))

VANTREL_LAZY_FUNCTION(gLdap, Handle, ldap_init, (const char* host, int port), (host, port))
VANTREL_LAZY_FUNCTION(gLdap, int, ldap_set_option, (Handle ld, int option, const void* value), (ld, option, value))
VANTREL_LAZY_FUNCTION(gLdap, int, ldap_simple_bind, (Handle ld, const char* who, const char* password),
                      (ld, who, password))
VANTREL_LAZY_FUNCTION(gLdap, int, ldap_result, (Handle ld, int id, int all, struct timeval* timeout, Handle* result),
                      (ld, id, all, timeout, result))
VANTREL_LAZY_FUNCTION(gLdap, int, ldap_search_st,
                      (Handle ld, const char* base, int scope, const char* filter, char** attributes, int namesOnly,
                       struct timeval* timeout, Handle* result),
                      (ld, base, scope, filter, attributes, namesOnly, timeout, result))
VANTREL_LAZY_FUNCTION(gLdap, int, ldap_count_entries, (Handle ld, Handle result), (ld, result))
VANTREL_LAZY_FUNCTION(gLdap, Handle, ldap_first_entry, (Handle ld, Handle result), (ld, result))
VANTREL_LAZY_FUNCTION(gLdap, Handle*, ldap_get_values_len, (Handle ld, Handle entry, const char* attribute),
                      (ld, entry, attribute))
VANTREL_LAZY_FUNCTION(gLdap, void, ldap_value_free_len, (Handle * values), (values))
VANTREL_LAZY_FUNCTION(gLdap, int, ldap_msgfree, (Handle result), (result))
VANTREL_LAZY_FUNCTION(gLdap, int, ldap_unbind, (Handle ld), (ld))
VANTREL_LAZY_FUNCTION(gLdap, char*, ldap_err2string, (int error), (error))
