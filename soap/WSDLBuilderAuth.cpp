/*
 * Checks the XML signature on the parsed SOAP request against the public key of one certificate,
 * taken from the configuration or else from the constant below. Auth has a provider build a
 * signature object from the request's document, hands it the key and verifies it. The helper types
 * tie start-up, shutdown and release to scopes, so an exception unwinds them in order and the
 * caller just gets false.
 */
#include "soap/WSDLBuilder.h"

#include <xsec/dsig/DSIGSignature.hpp>
#include <xsec/enc/OpenSSL/OpenSSLCryptoX509.hpp>
#include <xsec/framework/XSECException.hpp>
#include <xsec/framework/XSECProvider.hpp>
#include <xsec/framework/XSECURIResolver.hpp>
#include <xsec/utils/XSECPlatformUtils.hpp>

#include <cstring>
#include <memory>

#include "base/cpConfig.h"

// Self-signed; its private key was never kept.
const char WSDLBuilder::kDefaultSignatureCertificate[] =
    "\n"
    "MIIDVzCCAj+gAwIBAgIUZoQD1KlJMjIHMdInXllp+0rl5h0wDQYJKoZIhvcNAQEL\n"
    "BQAwOjEQMA4GA1UECgwHdmFudHJlbDEmMCQGA1UEAwwddmFudHJlbCB3ZWIgc2Vy\n"
    "dmljZSBzaWduYXR1cmUwIBcNMjYxMjE0MDgwOTE4WhgPMjEyNjExMjAwODA5MTha\n"
    "MDoxEDAOBgNVBAoMB3ZhbnRyZWwxJjAkBgNVBAMMHXZhbnRyZWwgd2ViIHNlcnZp\n"
    "Y2Ugc2lnbmF0dXJlMIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEAuW0D\n"
    "54JsXzFIpmCg8aJV1xW7a1btfeYqo5IQg03LEpkDpzRy89naCrSyz6l9B9UPoPKT\n"
    "2VNgYCgmW2eqK4m1lhDNrChej6NLLRC6yW28I5vUvjsmiaBS+iGrAl7cIOrrQyXQ\n"
    "ZFPDGNPVw0+eUaolVR+ep8bnyZl7Tz8d2dCST87ucFFDqZSqnqfrE9r53OISgV68\n"
    "2nVrJrsJEZXgsH3BLAyNQ1pBm/JFzPhEOXgZdysZ2mJR+ABqS85FNLmH6/mgYzg/\n"
    "PKeaah5zIG5AnNnW8S/AvXmBHM3jXS0bb71TyKby2e0+sqmFTXMbu6S66DIYNz79\n"
    "7vX5DodCD6xlOhk+NwIDAQABo1MwUTAdBgNVHQ4EFgQUMU9s/5+PczpD2Aoz42q8\n"
    "Bx9sPzowHwYDVR0jBBgwFoAUMU9s/5+PczpD2Aoz42q8Bx9sPzowDwYDVR0TAQH/\n"
    "BAUwAwEB/zANBgkqhkiG9w0BAQsFAAOCAQEAUtRsqq/OtvMO1Wig1BioQUHE1n1S\n"
    "uAWNWb6ik6xCudg7d4sOKurVnSzqumIVwBMsmJIyIM9Dx5+2BPPVSZGu8HrHL4VX\n"
    "Qoqkn1nktt+j4K6kCAtag1fvVZcmECABcBY9ngA5dHizoAC7vXxCQvgnrD7Wh3rW\n"
    "rJUpadbwmtremDjchyGWED3cW1AYGt6rd7RW2bEbkbOt6Di8CoezE6M0Pt89WcHf\n"
    "XQTa8a51r3+3BuuoOb5mBsXl9sgzDE45YjFWLjdMIUqORoD/iq0tEZXi/Hza0Gy+\n"
    "nig3pJOa64cN1Fv9cxKXrSHQWxcJ4Ph4boioN1RcXEIYiB9iNTyFCFOBgw==\n";

namespace {

// References are followed inside the request only: a reference to a URI
// would have the server fetch whatever a caller names.
class SameDocumentOnly : public XSECURIResolver {
 public:
  // Reached for a reference whose URI leads out of the document. The throw ends verify() and lands
  // in Auth's catch, so one such reference fails the whole check.
  xercesc::BinInputStream* resolveURI(const XMLCh*) override {
    throw XSECException(XSECException::ErrorOpeningURI, "signature references outside the request are refused");
  }
  void setBaseURI(const XMLCh*) override {}
  XSECURIResolver* clone() override { return new SameDocumentOnly(); }
};

// Balances the signature library's start-up with its shutdown.
class SignatureLibrary {
 public:
  SignatureLibrary() { XSECPlatformUtils::Initialise(); }
  ~SignatureLibrary() { XSECPlatformUtils::Terminate(); }
  SignatureLibrary(const SignatureLibrary&) = delete;
  SignatureLibrary& operator=(const SignatureLibrary&) = delete;
};

// A signature goes back to the provider that made it, not to delete, so the provider must outlive
// the unique_ptr.
struct ReleaseSignature {
  XSECProvider* provider;
  void operator()(DSIGSignature* s) const { provider->releaseSignature(s); }
};

}  // namespace

bool WSDLBuilder::Auth() {
  DOMDocument* doc = mRequest.GetDocument();
  if (!doc || !EnsureLibrary()) return false;
  try {
    // Locals are destroyed in reverse order: signature, then provider, then library. Declared any
    // lower, library would shut down while its objects still live.
    SignatureLibrary library;
    XSECProvider provider;
    SameDocumentOnly resolver;
    provider.setDefaultURIResolver(&resolver);
    // Throws when the document holds no signature.
    std::unique_ptr<DSIGSignature, ReleaseSignature> signature(provider.newSignatureFromDOM(doc),
                                                               ReleaseSignature{&provider});
    if (!signature) return false;
    const char* certificate =
        gConfig.GetConfigValue("WebServiceSignatureCertificate", kDefaultSignatureCertificate);
    OpenSSLCryptoX509 x509;
    // Takes bare base64 without BEGIN and END lines, so a configured certificate needs the same
    // form as the default.
    x509.loadX509Base64Bin(certificate, static_cast<unsigned int>(strlen(certificate)));
    signature->load();
    // The signature takes ownership of the key, hence a clone and not the certificate's own.
    signature->setSigningKey(x509.clonePublicKey());
    return signature->verify();
  } catch (...) {
    // The library throws its own, the XML library's and the crypto
    // provider's exceptions: each is a failed check.
    return false;
  }
}
