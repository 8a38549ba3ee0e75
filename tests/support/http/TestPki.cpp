/*
 * Generates keys and X.509 certificates with OpenSSL, turns them into PEM strings and writes one
 * CA certificate to a temporary directory. The constructor does the work in dependency order: a CA
 * exists before the certificates it signs, because a server certificate needs the CA's name, key
 * identifier and private key. The OpenSSL objects are freed when the constructor ends, so what
 * stays is the PEM text and the directory. A step that goes through Check throws
 * std::runtime_error on failure, so Get() then gives no object.
 */
#include "tests/support/http/TestPki.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <stdexcept>
#include <vector>

#include "tests/support/TempDir.h"

namespace gorse::test {

namespace {

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct BioDeleter {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using CertPtr = std::unique_ptr<X509, CertDeleter>;

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test PKI: ") + what + " failed");
}

KeyPtr MakeKey() {
  KeyPtr key(EVP_EC_gen("P-256"));
  Check(key != nullptr, "EC key generation");
  return key;
}

// value uses OpenSSL's configuration syntax, such as "critical,CA:TRUE". The context supplies the
// subject and issuer certificates, from which the key identifier extensions are computed, so cert
// must already hold its public key.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  Check(ext != nullptr, "certificate extension");
  // Position -1 appends. The certificate stores its own copy, so the extension is still ours to
  // free.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// issuer == nullptr makes a self-signed CA.
CertPtr MakeCert(EVP_PKEY* key, const std::string& commonName, const char* subjectAltName, X509* issuer,
                 EVP_PKEY* issuerKey, long serial) {
  CertPtr cert(X509_new());
  Check(cert != nullptr, "X509_new");
  // The version field counts from zero: 2 means X.509 v3, the version that has extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Offsets are seconds from now: valid from one hour ago until seven days ahead.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("gorse tests"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  // A CA is its own signer, so its subject name must be filled in before it is copied as the
  // issuer name.
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  // This must come before the authority identifier: for a self-signed certificate that one is
  // copied from the subject identifier added here.
  AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
  if (!issuer) {
    AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    AddExtension(cert.get(), signer, NID_subject_alt_name, subjectAltName);
  }
  // Signing comes last because the signature covers every field and extension set above. X509_sign
  // returns the signature's size, hence the test for more than zero.
  Check(X509_sign(cert.get(), issuer ? issuerKey : key, EVP_sha256()) > 0, "X509_sign");
  return cert;
}

// With no cipher given, the key is written unencrypted. The data pointer belongs to the BIO, so
// the bytes are copied into the string before the BIO is freed.
std::string ToPem(EVP_PKEY* key) {
  std::unique_ptr<BIO, BioDeleter> bio(BIO_new(BIO_s_mem()));
  Check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "key PEM");
  char* data = nullptr;
  long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(size));
}

std::string ToPem(X509* cert) {
  std::unique_ptr<BIO, BioDeleter> bio(BIO_new(BIO_s_mem()));
  Check(PEM_write_bio_X509(bio.get(), cert) == 1, "certificate PEM");
  char* data = nullptr;
  long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(size));
}

}  // namespace

// Defined here so that the header needs no TempDir. The shared_ptr remembers how to delete it, so
// code that sees only the declaration can still destroy a TestPki.
struct TestPki::Dir {
  TempDir dir;
};

const TestPki& TestPki::Get() {
  // Initialising a local static is thread-safe; if the constructor throws, the next call tries
  // again.
  static const TestPki pki;
  return pki;
}

TestPki::TestPki() : m_dir(std::make_shared<Dir>()) {
  const char* goodNames = "DNS:localhost,DNS:api.gorse.test,IP:127.0.0.1";
  KeyPtr caKey = MakeKey();
  CertPtr caCert = MakeCert(caKey.get(), "gorse test CA", nullptr, nullptr, nullptr, 1);
  KeyPtr otherCaKey = MakeKey();
  CertPtr otherCaCert = MakeCert(otherCaKey.get(), "gorse untrusted CA", nullptr, nullptr, nullptr, 2);

  KeyPtr serverKey = MakeKey();
  CertPtr serverCert = MakeCert(serverKey.get(), kHostName, goodNames, caCert.get(), caKey.get(), 10);
  KeyPtr wrongKey = MakeKey();
  // Signed by the same CA as the good server certificate, so the chain verifies and the host name
  // is what fails.
  CertPtr wrongCert = MakeCert(wrongKey.get(), kWrongHostName, "DNS:wrong.example", caCert.get(), caKey.get(), 11);
  KeyPtr untrustedKey = MakeKey();
  // Carries the good names but comes from the other CA, so here the chain is what fails.
  CertPtr untrustedCert = MakeCert(untrustedKey.get(), kHostName, goodNames, otherCaCert.get(), otherCaKey.get(), 12);

  ca = {ToPem(caKey.get()), ToPem(caCert.get())};
  server = {ToPem(serverKey.get()), ToPem(serverCert.get())};
  wrongHost = {ToPem(wrongKey.get()), ToPem(wrongCert.get())};
  untrustedCa = {ToPem(otherCaKey.get()), ToPem(otherCaCert.get())};
  untrusted = {ToPem(untrustedKey.get()), ToPem(untrustedCert.get())};

  caFile = (m_dir->dir / "test-ca.pem").string();
  std::ofstream out(caFile, std::ios::binary);
  out << ca.certPem;
  // Flushing first brings out write errors that buffering would hide, and leaves the file complete
  // for its readers.
  Check(static_cast<bool>(out.flush()), "writing the CA file");
}

}  // namespace gorse::test
