/*
 * Builds X.509 certificates with OpenSSL and reads facts back out of PEM text. MakeCertificate
 * checks the names first, then generates a key, loads the issuer if one is given, fills in the
 * fields and extensions, signs, and only then writes PEM to the caller's strings. The two readers
 * parse the first certificate in the text and share no state with it. OpenSSL's error queue is the
 * one thing all of them touch, so failures are either reported through Fail or cleared on the
 * spot.
 */
#include "TlsCert.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <cctype>
#include <memory>

namespace {

// The free function is a template argument, so the deleter holds no data and each pointer stays
// the size of a raw one. It must return void, which is why TBio uses BIO_free_all and not
// BIO_free.
template <typename T, void (*Free)(T*)>
struct TDeleter
{
    void operator()(T* p) const { Free(p); }
};
using TKey = std::unique_ptr<EVP_PKEY, TDeleter<EVP_PKEY, EVP_PKEY_free>>;
using TCert = std::unique_ptr<X509, TDeleter<X509, X509_free>>;
using TBio = std::unique_ptr<BIO, TDeleter<BIO, BIO_free_all>>;

// Returns false so that callers can return its result directly. It reports the oldest queued
// OpenSSL error and drops the rest, which would otherwise turn up in a later, unrelated message.
bool Fail(std::string* err, const std::string& what)
{
    char text[256] = "";
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    *err = what + (text[0] ? std::string(": ") + text : std::string());
    ERR_clear_error();
    return false;
}

std::string BioText(BIO* bio)
{
    // The pointer refers to memory the BIO still owns, so the bytes are copied before the BIO is
    // freed.
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    return n > 0 ? std::string(data, static_cast<size_t>(n)) : std::string();
}

bool AddExtension(X509* cert, X509* issuer, int nid, const std::string& value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext)
        return false;
    // X509_add_ext stores a copy, so the extension is freed here whether or not adding it worked.
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// "DNS:name" or "IP:address" for each name; false when a name is neither.
bool AltNames(const std::vector<std::string>& names, std::string* out, std::string* err)
{
    out->clear();
    for (const std::string& name : names) {
        unsigned char addr[16];
        const bool ip = inet_pton(AF_INET, name.c_str(), addr) == 1 ||
                        inet_pton(AF_INET6, name.c_str(), addr) == 1;
        bool plain = !name.empty() && name.size() <= 253;
        for (unsigned char c : name)
            plain = plain && (std::isalnum(c) || c == '-' || c == '.' || c == '*');
        if (!ip && !plain) {
            *err = "not a host name or address: " + name.substr(0, 80);
            return false;
        }
        *out += (out->empty() ? "" : ",") + std::string(ip ? "IP:" : "DNS:") + name;
    }
    return true;
}

} // namespace

bool MakeCertificate(const TCertificateSpec& spec, std::string* certPem, std::string* keyPem,
                     std::string* err)
{
    std::string altNames;
    if (!AltNames(spec.Names, &altNames, err))
        return false;
    const std::string commonName =
        !spec.CommonName.empty() ? spec.CommonName : spec.Names.empty() ? "" : spec.Names[0];
    // Reached when both CommonName and Names are empty; an authority without names therefore has
    // to set CommonName.
    if (commonName.empty()) {
        *err = "a certificate needs a name";
        return false;
    }
    TKey key(EVP_EC_gen("P-256"));
    if (!key)
        return Fail(err, "cannot make a key");

    TKey issuerKey;
    TCert issuer;
    // The issuer's certificate alone decides the mode: when it is empty, IssuerKeyPem is ignored
    // and the new key signs its own certificate.
    if (!spec.IssuerCertPem.empty()) {
        TBio certBio(BIO_new_mem_buf(spec.IssuerCertPem.data(),
                                     static_cast<int>(spec.IssuerCertPem.size())));
        TBio keyBio(
            BIO_new_mem_buf(spec.IssuerKeyPem.data(), static_cast<int>(spec.IssuerKeyPem.size())));
        issuer.reset(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
        issuerKey.reset(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
        if (!issuer || !issuerKey)
            return Fail(err, "cannot read the issuer's certificate and key");
    }

    TCert cert(X509_new());
    unsigned char serial[16];
    if (!cert || RAND_bytes(serial, sizeof serial) != 1)
        return Fail(err, "cannot make a certificate");
    // ASN.1 integers are signed, so the top bit is cleared: a first byte of 0xFF becomes 0x7F.
    serial[0] &= 0x7f; // a positive serial number
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // Versions count from zero, so 2 means X.509 v3, which extensions require.
    X509_set_version(cert.get(), 2);
    // Both times are offsets from now. The default start of -300 puts it five minutes back, so a
    // peer whose clock runs slightly behind still accepts the certificate.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), spec.ValidFromSec);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), spec.ValidUntilSec);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* subject = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                               0);
    // The name is copied, so a self-signed certificate needs its subject filled in before this
    // call.
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer.get()) : subject);
    X509* signer = issuer ? issuer.get() : cert.get();
    // Order matters here: the subject identifier hashes the public key set above, and a
    // self-signed certificate's authority identifier is taken from that subject identifier.
    bool ok = AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash") &&
              AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    if (spec.Authority) {
        ok = ok && AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE") &&
             AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        ok = ok && AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
             AddExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature") &&
             AddExtension(cert.get(), signer, NID_ext_key_usage,
                                  spec.ClientAuth ? "serverAuth,clientAuth" : "serverAuth");
    }
    if (!altNames.empty())
        ok = ok && AddExtension(cert.get(), signer, NID_subject_alt_name, altNames);
    if (!ok)
        return Fail(err, "cannot add the certificate's extensions");
    // Signing comes last because the signature covers every field and extension set before it.
    if (X509_sign(cert.get(), issuerKey ? issuerKey.get() : key.get(), EVP_sha256()) <= 0)
        return Fail(err, "cannot sign the certificate");

    TBio certOut(BIO_new(BIO_s_mem()));
    TBio keyOut(BIO_new(BIO_s_mem()));
    // No cipher is passed, so the private key's PEM is unencrypted and the caller must protect it.
    // The output strings are assigned only once both writes succeed.
    if (PEM_write_bio_X509(certOut.get(), cert.get()) != 1 ||
        PEM_write_bio_PrivateKey(keyOut.get(), key.get(), nullptr, nullptr, 0, nullptr,
                                 nullptr) != 1)
        return Fail(err, "cannot write the certificate");
    *certPem = BioText(certOut.get());
    *keyPem = BioText(keyOut.get());
    return true;
}

std::string CertificateFingerprint(const std::string& certPem)
{
    TBio bio(BIO_new_mem_buf(certPem.data(), static_cast<int>(certPem.size())));
    TCert cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    // A parse failure is reported by the empty result, so its queued error is discarded.
    ERR_clear_error();
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!cert || X509_digest(cert.get(), EVP_sha256(), md, &len) != 1)
        return {};
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        if (i)
            out += ':';
        // High half first, then low: byte 0x3F becomes "3F". The 32 bytes of SHA-256 give 95
        // characters with their colons.
        out += hex[md[i] >> 4];
        out += hex[md[i] & 15];
    }
    return out;
}

bool CertificateValidity(const std::string& certPem, long long* startsInSec, long long* endsInSec,
                         std::string* err)
{
    TBio bio(BIO_new_mem_buf(certPem.data(), static_cast<int>(certPem.size())));
    TCert cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    ERR_clear_error();
    if (!cert) {
        *err = "no certificate in the file";
        return false;
    }
    // Seconds from now to each end of the validity (ASN1_TIME_diff: days and seconds).
    const auto from = [](const ASN1_TIME* t, long long* out) {
        int days = 0, secs = 0;
        // A null start time means now. Days and seconds carry the same sign, so an end 36 hours
        // ago gives -1 and -43200, together -129600.
        if (ASN1_TIME_diff(&days, &secs, nullptr, t) != 1)
            return false;
        *out = static_cast<long long>(days) * 86400 + secs;
        return true;
    };
    // The start is stored before the end is read, so startsInSec may already be set when this
    // fails.
    if (!from(X509_get0_notBefore(cert.get()), startsInSec) ||
        !from(X509_get0_notAfter(cert.get()), endsInSec)) {
        *err = "the certificate's validity cannot be read";
        return false;
    }
    return true;
}
