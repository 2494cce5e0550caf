/*
 * Reads the first certificate in a PEM file and gives the end of its validity as seconds since the
 * Unix epoch, setting the result only on success.
 */
#include "TlsCertExpiry.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <ctime>
#include <memory>

bool CertificateExpiry(const std::string& path, long long* notAfter, std::string* err)
{
    // The "e" flag closes the descriptor on exec, so child programs don't inherit it.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "re"), std::fclose);
    if (!file) {
        *err = "cannot read the certificate " + path;
        return false;
    }
    std::unique_ptr<X509, void (*)(X509*)> cert(
        PEM_read_X509(file.get(), nullptr, nullptr, nullptr), X509_free);
    if (!cert) {
        *err = path + " holds no certificate";
        return false;
    }
    // The broken-down time is in UTC, hence timegm and not mktime, which would apply the local
    // time zone.
    tm when{};
    if (ASN1_TIME_to_tm(X509_get0_notAfter(cert.get()), &when) != 1) {
        *err = path + ": the certificate's end of validity cannot be read";
        return false;
    }
    *notAfter = static_cast<long long>(::timegm(&when));
    return true;
}
