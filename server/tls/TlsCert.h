#pragma once

// Certificates for the broker's TLS: a new key with a certificate naming the server's host
// names and addresses (subject alternative names), self-signed or signed by an authority.
// whmr-server cert uses it for a small site; the tests make their own authority with it.

#include <string>
#include <vector>

struct TCertificateSpec
{
    // DNS names and IP addresses (v4 or v6) the certificate is for; the first is also its
    // common name. An authority may have none.
    std::vector<std::string> Names;
    std::string CommonName;        // empty: the first name
    long ValidFromSec = -300;      // from now
    long ValidUntilSec = 825L * 86400;
    bool Authority = false;        // may sign other certificates
    bool ClientAuth = false;       // also a client's (both ends of a mutual link)
    std::string IssuerCertPem;     // empty: self-signed
    std::string IssuerKeyPem;
};

// Makes a P-256 key and a certificate for it, both as PEM text. False with a reason.
bool MakeCertificate(const TCertificateSpec& spec, std::string* certPem, std::string* keyPem,
                     std::string* err);

// The SHA-256 fingerprint of the first certificate in PEM text, as "AB:CD:..."; empty when
// the text holds none.
std::string CertificateFingerprint(const std::string& certPem);

// The validity of the first certificate in PEM text, as seconds from now to its start and to its
// end (negative: in the past). False with a reason when the text holds none.
bool CertificateValidity(const std::string& certPem, long long* startsInSec, long long* endsInSec,
                         std::string* err);
