/*
 * Checks that a signed SOAP request is accepted when its XML signature is intact and made with the
 * key of the configured certificate, and turned down otherwise. The fixture generates two key and
 * certificate pairs for the whole suite and puts the first certificate into the global
 * configuration before each test. A test signs a sample request with the XML security library, may
 * alter the text, and hands it to a new WSDLBuilder, which has to read the request before it can
 * judge the signature.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <xsec/dsig/DSIGConstants.hpp>
#include <xsec/dsig/DSIGReference.hpp>
#include <xsec/dsig/DSIGSignature.hpp>
#include <xsec/enc/OpenSSL/OpenSSLCryptoKeyRSA.hpp>
#include <xsec/framework/XSECProvider.hpp>
#include <xsec/utils/XSECPlatformUtils.hpp>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/cpConfig.h"
#include "soap/WSDLBuilder.h"

namespace {

const char kSignatureSetting[] = "WebServiceSignatureCertificate";

// SignRequest appends the signature to the Header, so that element has to be present. The
// tampering cases search for edge-in and the closing GetACL tag, so both must survive a change to
// this text.
const char kSignedRequest[] =
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
    "<soap:Header/>"
    "<soap:Body><GetACL xmlns=\"http://vantrel.net/webservices/\"><name>edge-in</name></GetACL></soap:Body>"
    "</soap:Envelope>";

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct X509Free {
  void operator()(X509* c) const { X509_free(c); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// A fresh RSA key and its self-signed certificate as Base64 DER on one
// line, the form a configuration value takes.
struct SigningIdentity {
  Pkey key;
  // Stays empty when key generation, certificate allocation or signing fails; SetUp tests for
  // that.
  std::string certificate;
};

SigningIdentity MakeSigningIdentity() {
  SigningIdentity id;
  id.key.reset(EVP_RSA_gen(2048));
  std::unique_ptr<X509, X509Free> cert(X509_new());
  if (!id.key || !cert) return id;
  // X.509 counts versions from zero, so 2 means version 3.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("signer"), -1, -1, 0);
  // The signature made below covers the fields set up to that point, so a new field has to be set
  // before X509_sign.
  X509_set_issuer_name(cert.get(), name);
  X509_set_pubkey(cert.get(), id.key.get());
  if (X509_sign(cert.get(), id.key.get(), EVP_sha256()) <= 0) return id;
  // The first call only measures. The second writes and moves out past the last byte, so out is a
  // separate pointer and der.data() still marks the start for the encoding.
  int length = i2d_X509(cert.get(), nullptr);
  std::vector<unsigned char> der(static_cast<size_t>(length));
  unsigned char* out = der.data();
  i2d_X509(cert.get(), &out);
  // Base64 takes four characters for each started group of three bytes, and EVP_EncodeBlock adds a
  // NUL: 10 bytes need 4 * 4 + 1 = 17. The returned length leaves the NUL out, so the resize drops
  // it.
  std::string base64(4 * ((der.size() + 2) / 3) + 1, '\0');
  base64.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&base64[0]), der.data(),
                                                    static_cast<int>(der.size()))));
  id.certificate = base64;
  return id;
}

// The document as it stands: the system's own writer indents, which
// changes what was signed.
std::string PlainText(DOMDocument* doc) {
  XStr ls("LS");
  xercesc::DOMImplementation* impl = xercesc::DOMImplementationRegistry::getDOMImplementation(ls.unicodeForm());
  xercesc::DOMLSSerializer* writer = impl->createLSSerializer();
  XMLCh* text = writer->writeToString(doc);
  std::string out = StringFromXStr(text);
  xercesc::XMLString::release(&text);
  writer->release();
  return out;
}

// Signs request with an enveloped signature over the whole document, placed
// in the SOAP header, plus a reference to each of extraUris; answers the
// signed text.
std::string SignRequest(const std::string& request, EVP_PKEY* key, const std::vector<std::string>& extraUris = {}) {
  DOMSupport doc;
  if (!doc.Parse(request, false)) return "";
  XSECPlatformUtils::Initialise();
  std::string out;
  {
    XSECProvider provider;
    DSIGSignature* signature = provider.newSignature();
    DOMElement* element = signature->createBlankSignature(doc.GetDocument(), DSIGConstants::s_unicodeStrURIEXC_C14N_NOC,
                                                          DSIGConstants::s_unicodeStrURIRSA_SHA256);
    DOMElement* header = FirstElementByNameNS(doc.GetRootElement(), WSDLBuilder::kEnvelopeNs, "Header");
    // createBlankSignature leaves placing the element to its caller, and it has to be in the
    // document before sign runs.
    header->appendChild(element);
    XStr whole("");
    // Signing writes digest and signature values into the very document being digested. The
    // enveloped transform leaves the signature element out of the digest; without it the digest
    // would no longer match once those values are filled in.
    signature->createReference(whole.unicodeForm(), DSIGConstants::s_unicodeStrURISHA256)
        ->appendEnvelopedSignatureTransform();
    for (const std::string& uri : extraUris) {
      XStr x(uri);
      signature->createReference(x.unicodeForm(), DSIGConstants::s_unicodeStrURISHA256);
    }
    signature->setSigningKey(new OpenSSLCryptoKeyRSA(key));
    // Digests what each reference points at, so a file named in extraUris must exist by now.
    signature->sign();
    // This frees the signature object but not the DOM nodes it built, so the document can still be
    // written. The inner block ends the provider's life before Terminate shuts the library down.
    provider.releaseSignature(signature);
    out = PlainText(doc.GetDocument());
  }
  XSECPlatformUtils::Terminate();
  return out;
}

// Reads request the way the service does, then checks its signature.
bool CheckRequest(const std::string& request) {
  WSDLBuilder builder;
  std::string name;
  // Auth takes no arguments and works on what this call leaves in builder. The return value is
  // dropped so that unreadable requests reach Auth too.
  builder.GetFunctionName(name, request);
  return builder.Auth();
}

// Changes the first occurrence alone. A missing from is reported as a failure, since the unaltered
// text would make a tampering case meaningless.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  if (at == std::string::npos) {
    ADD_FAILURE() << from << " not in " << text;
    return text;
  }
  return text.replace(at, from.size(), to);
}

class WSDLBuilderAuthTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sTrusted = new SigningIdentity(MakeSigningIdentity());
    sOther = new SigningIdentity(MakeSigningIdentity());
  }
  static void TearDownTestSuite() {
    delete sTrusted;
    delete sOther;
    sTrusted = sOther = nullptr;
  }
  void SetUp() override {
    // A fatal failure here skips the test body, but TearDown still runs.
    ASSERT_FALSE(sTrusted->certificate.empty());
    gConfig.SetConfigValue(kSignatureSetting, sTrusted->certificate);
  }
  void TearDown() override { gConfig.RemoveKey(kSignatureSetting); }

  static SigningIdentity* sTrusted;
  static SigningIdentity* sOther;
};

SigningIdentity* WSDLBuilderAuthTest::sTrusted = nullptr;
SigningIdentity* WSDLBuilderAuthTest::sOther = nullptr;

TEST_F(WSDLBuilderAuthTest, OnlyAnIntactRequestSignedByTheCertificatesKeyPasses) {
  const std::string signedText = SignRequest(kSignedRequest, sTrusted->key.get());
  ASSERT_NE(std::string::npos, signedText.find("SignatureValue")) << signedText;
  EXPECT_TRUE(CheckRequest(signedText)) << signedText;

  struct Case {
    const char* what;
    std::string request;
  };
  // Replaced hits the opening tag first, so the three percent signs land at the start of the
  // signature value. For the signed info the inner call renames the opening tag and the outer one
  // the closing tag, which keeps the XML well formed.
  const Case cases[] = {
      {"no signature", kSignedRequest},
      {"an element changed after signing", Replaced(signedText, "edge-in", "edge-out")},
      {"an element added after signing", Replaced(signedText, "</GetACL>", "<force>true</force></GetACL>")},
      {"signed by another key", SignRequest(kSignedRequest, sOther->key.get())},
      {"a signature value that is no Base64", Replaced(signedText, "SignatureValue>", "SignatureValue>%%%")},
      {"a digest method the library does not know",
       Replaced(signedText, "http://www.w3.org/2001/04/xmlenc#sha256", "urn:unknown")},
      {"no signed info", Replaced(Replaced(signedText, "SignedInfo>", "Other>"), "SignedInfo>", "Other>")},
      {"not XML", "<soap:Envelope"},
      {"nothing", ""},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(CheckRequest(c.request)) << c.what << ": " << c.request;
  }
}

TEST_F(WSDLBuilderAuthTest, AMalformedCertificateSettingFailsTheCheck) {
  const std::string signedText = SignRequest(kSignedRequest, sTrusted->key.get());
  // The cut leaves 200 Base64 characters, which decode cleanly to 150 bytes, so that setting fails
  // as a truncated certificate and not as bad Base64.
  for (const std::string& certificate : {std::string(""), std::string("%%%"), sTrusted->certificate.substr(0, 200)}) {
    gConfig.SetConfigValue(kSignatureSetting, certificate);
    EXPECT_FALSE(CheckRequest(signedText)) << certificate;
  }
}

TEST_F(WSDLBuilderAuthTest, TheBuiltInCertificateIsTheDefault) {
  // The built-in text, line breaks and all, is a certificate.
  {
    std::string text(WSDLBuilder::kDefaultSignatureCertificate);
    std::string joined;
    for (char ch : text) {
      if (ch != '\n') joined += ch;
    }
    std::vector<unsigned char> bytes(joined.size());
    int length = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(joined.data()),
                                 static_cast<int>(joined.size()));
    // EVP_DecodeBlock answers -1 on bad input and counts padding as bytes. Up to two extra zero
    // bytes do no harm, because d2i_X509 takes the certificate's length from its own encoding.
    ASSERT_GT(length, 0);
    const unsigned char* p = bytes.data();
    std::unique_ptr<X509, X509Free> cert(d2i_X509(nullptr, &p, length));
    EXPECT_TRUE(cert) << "the built-in certificate does not parse";
  }
  // Without the setting the test's key is not the one trusted.
  gConfig.RemoveKey(kSignatureSetting);
  const std::string signedText = SignRequest(kSignedRequest, sTrusted->key.get());
  EXPECT_FALSE(CheckRequest(signedText));
  gConfig.SetConfigValue(kSignatureSetting, sTrusted->certificate);
  EXPECT_TRUE(CheckRequest(signedText));
}

TEST_F(WSDLBuilderAuthTest, ReferencesOutsideTheRequestAreNotFetched) {
  // Signed correctly, but one reference names a file: checking it would
  // have the server read a file a caller chose.
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("wsdl-auth-" + std::to_string(getpid()) + ".txt");
  { std::ofstream(file) << "outside"; }
  const std::string signedText = SignRequest(kSignedRequest, sTrusted->key.get(), {"file://" + file.string()});
  // Shows that the outside reference is still in the signed text, so the refusal below is not for
  // want of it.
  EXPECT_NE(std::string::npos, signedText.find("file://")) << signedText;
  EXPECT_FALSE(CheckRequest(signedText));
  std::filesystem::remove(file);
}

}  // namespace
