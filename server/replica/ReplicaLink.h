#pragma once

// The report link's transport: TLS 1.3 with both sides authenticated. Every instance of a
// replicated set holds a certificate and key of its own and the certificate of the set's link
// authority, which signs only the set's instances; each side of a connection verifies the
// other's certificate against it, so job text and results never cross in the clear and a peer
// without a certificate of the set learns nothing. The primary alone keeps the authority's key,
// to issue a certificate to each new secondary (replica init, replica backup).
//
// Files in an instance's folder (mode 0600):
//   whmr-link-ca.pem       the link authority's certificate (every instance)
//   whmr-link-ca-key.pem   its key (the primary only)
//   whmr-link-cert.pem     this instance's certificate
//   whmr-link-key.pem      this instance's key
//
// Lines are JSON objects, one a line, each bounded in length; every wait has a deadline.

#include <cstddef>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

// The version both ends of a link must run.
const char* LinkVersion();

std::string LinkAuthorityFile(const std::string& dir);
std::string LinkAuthorityKeyFile(const std::string& dir);
std::string LinkCertFile(const std::string& dir);
std::string LinkKeyFile(const std::string& dir);

// On a primary: makes the link authority and the primary's own certificate, unless they exist.
bool EnsureLinkAuthority(const std::string& primaryDir, std::string* err);

// Issues a certificate of the primary's authority for instance name into toDir, with a copy of
// the authority's certificate.
bool IssueLinkCertificate(const std::string& primaryDir, const std::string& toDir,
                          const std::string& name, std::string* err);

// A TLS context for dir's end of the link (server: the secondary's listener), verifying the
// peer against dir's authority. Null with a reason.
SSL_CTX* NewLinkContext(const std::string& dir, bool server, std::string* err);
void FreeLinkContext(SSL_CTX* ctx);

// Connects to HOST:PORT (numeric) within timeoutMs; -1 with a reason.
int ConnectTcp(const std::string& at, int timeoutMs, std::string* err);

// One end of a link over fd (owned: closed by the destructor).
class TLinkStream final
{
public:
    TLinkStream(int fd, SSL_CTX* ctx, bool server);
    ~TLinkStream();
    TLinkStream(const TLinkStream&) = delete;
    TLinkStream& operator=(const TLinkStream&) = delete;

    int Fd() const { return FFd; }
    // The handshake, both certificates verified, within timeoutMs.
    bool Handshake(int timeoutMs, std::string* why);
    // The next line within timeoutMs (-1: no limit); false at end, error, timeout or a line
    // over limit bytes.
    bool ReadLine(std::string* line, std::size_t limit, int timeoutMs);
    bool Write(const std::string& text, int timeoutMs);
    // After the handshake: the instance name in the peer's verified certificate.
    std::string PeerName() const;

private:
    bool Wait(short events, long long deadlineMs);
    short Wanted(int rc) const;
    int FFd;
    SSL* FSsl = nullptr;
    std::string FBuf;
};
