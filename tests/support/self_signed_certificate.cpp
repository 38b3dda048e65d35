#include "tests/support/self_signed_certificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace test_support {

namespace {

// Turns an OpenSSL free function into a stateless deleter type, so the pointers need no function
// passed at run time.
template <auto Free>
struct Deleter {
    template <class T>
    void operator()(T* p) const {
        Free(p);
    }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509_free>>;
using Extension = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;
using File = std::unique_ptr<BIO, Deleter<BIO_free_all>>;

void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("self-signed certificate: ") + what);
}

}  // namespace

TestHttpServer::Tls WriteSelfSignedCertificate(const std::filesystem::path& folder) {
    Key key(EVP_EC_gen("P-256"));
    Check(key != nullptr, "key generation failed");

    Certificate certificate(X509_new());
    Check(certificate != nullptr, "out of memory");
    // X.509 counts versions from zero, so 2 means version 3, the one that allows extensions.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
    // Valid from 60 seconds ago until 24 hours ahead, so a start time read in the same second
    // cannot lie in the future.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 24 * 3600);
    X509_set_pubkey(certificate.get(), key.get());
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer equals subject, which makes the certificate self-issued; the name must be filled in
    // before it is copied here.
    X509_set_issuer_name(certificate.get(), name);

    // The address matches, so only the missing trust can make a client refuse it.
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate.get(), certificate.get(), nullptr, nullptr, 0);
    Extension altName(X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1"));
    // X509_add_ext adds a copy, so altName keeps ownership of its own extension.
    Check(altName != nullptr && X509_add_ext(certificate.get(), altName.get(), -1) == 1,
          "subject alternative name");
    // The signature covers the fields above, so it comes after the last change to them.
    Check(X509_sign(certificate.get(), key.get(), EVP_sha256()) > 0, "signing failed");

    TestHttpServer::Tls files{(folder / "certificate.pem").string(),
                              (folder / "private-key.pem").string()};
    File certificateFile(BIO_new_file(files.CertificateFile.c_str(), "w"));
    Check(certificateFile && PEM_write_bio_X509(certificateFile.get(), certificate.get()) == 1,
          "writing the certificate");
    File keyFile(BIO_new_file(files.PrivateKeyFile.c_str(), "w"));
    // No cipher is given, so the key is stored unencrypted and loads without a passphrase.
    Check(keyFile && PEM_write_bio_PrivateKey(keyFile.get(), key.get(), nullptr, nullptr, 0,
                                              nullptr, nullptr) == 1,
          "writing the private key");
    return files;
}

}  // namespace test_support
