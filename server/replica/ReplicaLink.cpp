/*
 * Creates and issues the certificates by which the instances of a replicated set recognise each
 * other, and carries newline-ended text between two of them over mutually verified TLS 1.3.
 * EnsureLinkAuthority has to succeed on the primary before IssueLinkCertificate can sign for
 * another instance; NewLinkContext then loads what they left in a folder. A socket, from
 * ConnectTcp or a listener, is wrapped in a TLinkStream, whose Handshake comes before reading or
 * writing. The socket is non-blocking throughout: a TLS call that cannot proceed goes through
 * Wanted and Wait and is then repeated.
 */
#include "ReplicaLink.h"

#include "TlsCert.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netdb.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr long kAuthorityDays = 3650;
constexpr long kInstanceDays = 3650;
// Each instance's certificate is named after it: "whmr report link NAME".
constexpr const char* kLinkNamePrefix = "whmr report link ";

// Steady clock, so a change of the system time neither stretches nor cuts a deadline.
long long NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Reports the oldest queued OpenSSL error and clears the rest: SSL_get_error looks at this
// thread's queue, so a leftover could make a later call look failed.
std::string SslError(const std::string& what)
{
    char text[256] = "";
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    ERR_clear_error();
    return what + (text[0] ? std::string(": ") + text : std::string());
}

// A missing, an unreadable and an empty file all give false, so an empty certificate counts as
// absent.
bool ReadText(const std::string& path, std::string* text)
{
    std::ifstream in(path);
    std::ostringstream all;
    if (in)
        all << in.rdbuf();
    *text = all.str();
    return !text->empty();
}

// Writes text to path, readable by this account only.
bool WritePrivateFile(const std::string& path, const std::string& text, std::string* err)
{
    // The text goes to a neighbouring file, which is renamed over path only once it is written and
    // synced, so path holds either its old contents or all of the new.
    const std::string tmp = path + ".new";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<long>(text.size());
    if (fd >= 0)
        ok = ::fsync(fd) == 0 && ok;
    if (fd >= 0)
        ::close(fd);
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        *err = "cannot write " + path + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

bool Issue(const std::string& caCert, const std::string& caKey, const std::string& name,
           const std::string& toDir, std::string* err)
{
    TCertificateSpec spec;
    spec.CommonName = kLinkNamePrefix + name;
    // 3650 days * 86400 = 315360000 seconds, which fits even a 32-bit long.
    spec.ValidUntilSec = kInstanceDays * 86400;
    spec.ClientAuth = true;
    spec.IssuerCertPem = caCert;
    spec.IssuerKeyPem = caKey;
    std::string cert, key;
    // The key is written before the certificate and a failure stops the chain. If a primary
    // without a certificate is stopped between the two, EnsureLinkAuthority finds none the next
    // time and issues both again.
    return MakeCertificate(spec, &cert, &key, err) &&
           WritePrivateFile(LinkKeyFile(toDir), key, err) &&
           WritePrivateFile(LinkCertFile(toDir), cert, err) &&
           WritePrivateFile(LinkAuthorityFile(toDir), caCert, err);
}

} // namespace

const char* LinkVersion()
{
    return WHMR_VERSION;
}

std::string LinkAuthorityFile(const std::string& dir)
{
    return dir + "/whmr-link-ca.pem";
}

std::string LinkAuthorityKeyFile(const std::string& dir)
{
    return dir + "/whmr-link-ca-key.pem";
}

std::string LinkCertFile(const std::string& dir)
{
    return dir + "/whmr-link-cert.pem";
}

std::string LinkKeyFile(const std::string& dir)
{
    return dir + "/whmr-link-key.pem";
}

bool EnsureLinkAuthority(const std::string& primaryDir, std::string* err)
{
    std::string caCert, caKey;
    // Signing takes both the certificate and the key, so when either cannot be read a new pair is
    // made.
    if (!ReadText(LinkAuthorityFile(primaryDir), &caCert) ||
        !ReadText(LinkAuthorityKeyFile(primaryDir), &caKey)) {
        // A certificate signed by an earlier authority does not verify against the new one, so the
        // primary's own is deleted below and issued again by the last step.
        TCertificateSpec spec;
        spec.CommonName = "whmr report link authority";
        spec.Authority = true;
        spec.ValidUntilSec = kAuthorityDays * 86400;
        if (!MakeCertificate(spec, &caCert, &caKey, err) ||
            !WritePrivateFile(LinkAuthorityKeyFile(primaryDir), caKey, err) ||
            !WritePrivateFile(LinkAuthorityFile(primaryDir), caCert, err))
            return false;
        ::unlink(LinkCertFile(primaryDir).c_str());
    }
    // Only a place to read into: what counts is that both files can be read.
    std::string own;
    if (ReadText(LinkCertFile(primaryDir), &own) && ReadText(LinkKeyFile(primaryDir), &own))
        return true;
    return Issue(caCert, caKey, "primary", primaryDir, err);
}

bool IssueLinkCertificate(const std::string& primaryDir, const std::string& toDir,
                          const std::string& name, std::string* err)
{
    // Unlike EnsureLinkAuthority, this does not make a missing authority: certificates already
    // issued would not verify against a new one.
    std::string caCert, caKey;
    if (!ReadText(LinkAuthorityFile(primaryDir), &caCert) ||
        !ReadText(LinkAuthorityKeyFile(primaryDir), &caKey)) {
        *err = "no report link authority in " + primaryDir;
        return false;
    }
    return Issue(caCert, caKey, name, toDir, err);
}

SSL_CTX* NewLinkContext(const std::string& dir, bool server, std::string* err)
{
    SSL_CTX* ctx = SSL_CTX_new(server ? TLS_server_method() : TLS_client_method());
    if (!ctx) {
        *err = SslError("cannot start TLS");
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
    // With no tickets and no session cache, no connection resumes an earlier session, so every
    // handshake verifies the certificates anew.
    SSL_CTX_set_num_tickets(ctx, 0);
    SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    // The second flag matters on the server's side, where a client that sends no certificate would
    // otherwise be let in; a client ignores it.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    // The system's authorities are not loaded, so a certificate from a public one does not verify
    // here.
    const std::string cert = LinkCertFile(dir), key = LinkKeyFile(dir),
                      ca = LinkAuthorityFile(dir);
    if (SSL_CTX_use_certificate_chain_file(ctx, cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(ctx) != 1) {
        *err = SslError("no report link certificate and key in " + dir +
                        " (whmr-link-cert.pem, whmr-link-key.pem)");
    } else if (SSL_CTX_load_verify_locations(ctx, ca.c_str(), nullptr) != 1) {
        *err = SslError("no report link authority in " + ca);
    } else {
        return ctx;
    }
    SSL_CTX_free(ctx);
    return nullptr;
}

void FreeLinkContext(SSL_CTX* ctx)
{
    SSL_CTX_free(ctx);
}

int ConnectTcp(const std::string& at, int timeoutMs, std::string* err)
{
    // The last colon splits off the port, since an IPv6 host has colons of its own: "[A:B]:7000"
    // gives the host "A:B" and the port "7000".
    const size_t colon = at.rfind(':');
    if (colon == std::string::npos) {
        *err = "not HOST:PORT: " + at;
        return -1;
    }
    std::string host = at.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // Numbers only: a host name would need a lookup, which timeoutMs could not bound.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* res = nullptr;
    if (::getaddrinfo(host.c_str(), at.substr(colon + 1).c_str(), &hints, &res) != 0 || !res) {
        *err = "not a numeric address: " + at;
        return -1;
    }
    const int fd = ::socket(res->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int rc = fd < 0 ? -1 : ::connect(fd, res->ai_addr, res->ai_addrlen);
    ::freeaddrinfo(res);
    // A non-blocking connect normally reports EINPROGRESS. The socket turns writable when the
    // attempt ends, well or badly, so SO_ERROR has to tell which.
    if (rc != 0 && fd >= 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int soErr = 0;
        socklen_t len = sizeof soErr;
        rc = ::poll(&p, 1, timeoutMs) == 1 &&
                     ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soErr, &len) == 0 && soErr == 0
                 ? 0
                 : -1;
        // Sets errno for the message below: the socket's own error if there is one, otherwise a
        // timeout.
        if (soErr)
            errno = soErr;
        else if (rc != 0)
            errno = ETIMEDOUT;
    }
    if (rc != 0) {
        *err = "cannot reach the replica at " + at + ": " + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    // Still non-blocking, and the caller's to close unless it is handed to a TLinkStream.
    return fd;
}

TLinkStream::TLinkStream(int fd, SSL_CTX* ctx, bool server) : FFd(fd)
{
    ::fcntl(FFd, F_SETFL, ::fcntl(FFd, F_GETFL) | O_NONBLOCK);
    // A constructor cannot return a failure, so FSsl is left null: Handshake then gives the
    // reason, and ReadLine and Write do not touch the socket.
    FSsl = ctx ? SSL_new(ctx) : nullptr;
    if (FSsl && SSL_set_fd(FSsl, FFd) == 1) {
        if (server)
            SSL_set_accept_state(FSsl);
        else
            SSL_set_connect_state(FSsl);
    } else if (FSsl) {
        SSL_free(FSsl);
        FSsl = nullptr;
    }
}

TLinkStream::~TLinkStream()
{
    if (FSsl) {
        // Called once, while the socket is still open: it tries to send the closing alert and does
        // not wait for the peer's. FSsl does not own the socket, which is closed separately below.
        SSL_shutdown(FSsl);
        SSL_free(FSsl);
    }
    if (FFd >= 0)
        ::close(FFd);
    ERR_clear_error();
}

// What an SSL call that returned rc waits for: POLLIN, POLLOUT, or 0 when it failed.
short TLinkStream::Wanted(int rc) const
{
    // Has to follow the SSL call directly, as SSL_get_error judges by the state that call left. A
    // read can need POLLOUT and a write POLLIN, so callers hand the answer to Wait rather than
    // assume a direction.
    const int e = SSL_get_error(FSsl, rc);
    return e == SSL_ERROR_WANT_READ ? POLLIN : e == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
}

// False once the deadline has passed or poll fails; a negative deadlineMs waits without limit.
bool TLinkStream::Wait(short events, long long deadlineMs)
{
    for (;;) {
        int wait = -1;
        if (deadlineMs >= 0) {
            // Worked out anew on each turn, so a signal does not restart the wait: of 500 ms,
            // interrupted after 200, the next poll gets 300.
            const long long left = deadlineMs - NowMs();
            if (left <= 0)
                return false;
            wait = static_cast<int>(left);
        }
        pollfd p{FFd, events, 0};
        const int n = ::poll(&p, 1, wait);
        // An error or hang-up on the socket also counts as ready: the repeated SSL call then meets
        // it and reports it.
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR)
            return false;
    }
}

std::string TLinkStream::PeerName() const
{
    // This call takes a reference of its own, given back by X509_free once the name has been
    // copied.
    X509* cert = FSsl ? SSL_get1_peer_certificate(FSsl) : nullptr;
    if (!cert)
        return {};
    char name[256] = {};
    const int n = X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, name,
                                            sizeof name);
    X509_free(cert);
    const std::string cn = n > 0 ? std::string(name, static_cast<std::size_t>(n)) : std::string();
    // "whmr report link east" gives "east"; a name without the prefix is returned whole.
    return cn.rfind(kLinkNamePrefix, 0) == 0 ? cn.substr(std::strlen(kLinkNamePrefix)) : cn;
}

bool TLinkStream::Handshake(int timeoutMs, std::string* why)
{
    if (!FSsl) {
        *why = "cannot start TLS";
        return false;
    }
    // One deadline covers all round trips of the handshake, rather than timeoutMs for each of
    // them.
    const long long deadline = NowMs() + timeoutMs;
    for (;;) {
        const int rc = SSL_do_handshake(FSsl);
        if (rc == 1)
            break;
        const short events = Wanted(rc);
        if (events && Wait(events, deadline))
            continue;
        *why = events ? std::string("no TLS handshake in time")
                      : SslError("the TLS handshake failed");
        return false;
    }
    // The handshake fails on a certificate that does not verify; this is a second look.
    if (SSL_get_verify_result(FSsl) != X509_V_OK || !SSL_get0_peer_certificate(FSsl)) {
        *why = "no certificate of this replicated set";
        return false;
    }
    return true;
}

bool TLinkStream::ReadLine(std::string* line, std::size_t limit, int timeoutMs)
{
    const long long deadline = timeoutMs < 0 ? -1 : NowMs() + timeoutMs;
    // Where the next search starts, so bytes already searched are not searched again: after 5000
    // bytes without a newline it goes on at offset 5000.
    size_t scanned = 0;
    for (;;) {
        const size_t eol = FBuf.find('\n', scanned);
        if (eol != std::string::npos) {
            line->assign(FBuf, 0, eol);
            // What follows the newline stays in FBuf for the next call, so lines that arrive
            // together are handed out one by one without another read.
            FBuf.erase(0, eol + 1);
            return true;
        }
        scanned = FBuf.size();
        if (FBuf.size() > limit || !FSsl)
            return false;
        char buf[65536];
        const int n = SSL_read(FSsl, buf, sizeof buf);
        if (n > 0) {
            FBuf.append(buf, static_cast<size_t>(n));
            continue;
        }
        const short events = Wanted(n);
        if (!events || !Wait(events, deadline)) {
            ERR_clear_error();
            return false;
        }
    }
}

bool TLinkStream::Write(const std::string& text, int timeoutMs)
{
    // A negative timeoutMs does not mean "no limit" here as it does in ReadLine: the deadline
    // would have passed at the first wait.
    const long long deadline = NowMs() + timeoutMs;
    size_t done = 0;
    while (done < text.size() && FSsl) {
        // SSL_write takes its length as an int, so one call gets at most 1 GiB.
        const size_t chunk = std::min<size_t>(text.size() - done, 1u << 30);
        const int n = SSL_write(FSsl, text.data() + done, static_cast<int>(chunk));
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        // done has not moved, so the next turn passes the same pointer and length, which OpenSSL
        // requires when a write is repeated.
        const short events = Wanted(n);
        if (!events || !Wait(events, deadline)) {
            ERR_clear_error();
            return false;
        }
    }
    return done == text.size();
}
