/*
 * Builds a self-signed X.509 certificate with a new P-256 key in memory and returns both as PEM
 * text. MakeCertificate fills in the fields and extensions first and signs last, because the
 * signature covers all of them. The OpenSSL objects sit in unique_ptr aliases with the matching
 * free function, and failures go through Check, which aborts the process.
 */
#include "support/smtp_certificate.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace support::smtp {
namespace {

template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using Extension = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;

// The calls that build the certificate are made inside the argument, so they run in NDEBUG builds
// too, which they would not inside an assert.
void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "test certificate: %s failed\n", what);
    std::abort();
  }
}

void AddExtension(X509* cert, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // The certificate is both issuer and subject here. The "hash" key identifier is computed from
  // its public key, so the key must be set before the extensions are added.
  X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
  Extension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()));
  Check(extension != nullptr, "making an extension");
  // X509_add_ext appends a copy (-1 means at the end), so the local object is still freed here.
  Check(X509_add_ext(cert, extension.get(), -1) == 1, "adding an extension");
}

std::string Drain(BIO* bio) {
  // The pointer leads into the BIO's own buffer, so the bytes are copied out while the BIO is
  // alive.
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

Certificate MakeCertificate(const std::vector<std::string>& subject_alt_names) {
  Key key(EVP_EC_gen("P-256"));
  Check(key != nullptr, "generating a key");
  Cert cert(X509_new());
  Check(cert != nullptr, "X509_new");
  Check(X509_set_version(cert.get(), X509_VERSION_3) == 1, "setting the version");
  unsigned char serial[8];
  Check(RAND_bytes(serial, sizeof serial) == 1, "drawing a serial number");
  // Clearing the top bit keeps the serial below 2^63: a first byte of 0xF3 becomes 0x73.
  serial[0] &= 0x7F;
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  Check(number != nullptr && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get())),
        "setting the serial number");
  BN_free(number);
  // Offsets are in seconds from now. Starting an hour back tolerates a peer whose clock is
  // somewhat behind.
  Check(X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) != nullptr, "setting notBefore");
  Check(X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400) != nullptr, "setting notAfter");
  Check(X509_set_pubkey(cert.get(), key.get()) == 1, "setting the key");
  X509_NAME* name = X509_get_subject_name(cert.get());
  Check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("smtp test server"), -1,
                                   -1, 0) == 1,
        "naming the subject");
  Check(X509_set_issuer_name(cert.get(), name) == 1, "naming the issuer");

  std::string names;
  for (const auto& entry : subject_alt_names) names += (names.empty() ? "" : ",") + entry;
  AddExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign");
  AddExtension(cert.get(), NID_ext_key_usage, "serverAuth");
  AddExtension(cert.get(), NID_subject_key_identifier, "hash");
  if (!names.empty()) AddExtension(cert.get(), NID_subject_alt_name, names);
  // X509_sign returns the signature's size, so success is any positive value rather than 1.
  Check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "signing");

  Bio cert_pem(BIO_new(BIO_s_mem()));
  Bio key_pem(BIO_new(BIO_s_mem()));
  Check(cert_pem && key_pem, "BIO_new");
  Check(PEM_write_bio_X509(cert_pem.get(), cert.get()) == 1, "writing the certificate");
  // No cipher is given, so the key is written unencrypted and loads without a passphrase.
  Check(PEM_write_bio_PrivateKey(key_pem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) ==
            1,
        "writing the key");
  return Certificate{Drain(cert_pem.get()), Drain(key_pem.get())};
}

}  // namespace support::smtp
