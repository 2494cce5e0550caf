/*
 * Moves bytes between a socket and its caller, through OpenSSL when a TLS context was given and by
 * plain read and send otherwise. The descriptor is made non-blocking at construction, so Accept
 * and WriteAll wait in WaitUntil against one deadline set when they start, while Read returns -2
 * and leaves the waiting to the caller. Over TLS, Accept has to succeed before Read or WriteAll
 * can carry data. A null FSsl means plain and a negative FFd means closed; Close sets both.
 */
#include "BrokerStream.h"

#include "WireJson.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using TClock = std::chrono::steady_clock;

// Takes the oldest error in OpenSSL's queue as the text and drops the rest, since errors left
// there could make a later SSL_get_error misjudge another call.
std::string SslError(const std::string& what)
{
    char text[256] = "";
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    ERR_clear_error();
    return what + (text[0] ? std::string(": ") + text : std::string());
}

// Waits for events on fd until deadline; false on timeout or a broken socket.
bool WaitUntil(int fd, short events, TClock::time_point deadline)
{
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left < INT_MAX ? left : INT_MAX));
        // A hang-up alone still counts as ready: the next recv or SSL call then finds out that the
        // peer is gone.
        if (n > 0)
            return (p.revents & (POLLERR | POLLNVAL)) == 0 || (p.revents & events);
        if (n < 0 && errno != EINTR)
            return false;
    }
}

} // namespace

SSL_CTX* NewTlsServerContext(const std::string& certFile, const std::string& keyFile,
                             std::string* err)
{
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx) {
        *err = SslError("cannot start TLS");
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
    // No session resumption: every connection signs on anew, so tickets would buy nothing.
    SSL_CTX_set_num_tickets(ctx, 0);
    SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    // Each step runs only if the one before it succeeded, and any failure falls through to
    // SSL_CTX_free, so the caller owns a context only when the result is not null.
    if (SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1) {
        *err = SslError("cannot read the certificate " + certFile);
    } else if (SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        *err = SslError("cannot read the private key " + keyFile);
    } else if (SSL_CTX_check_private_key(ctx) != 1) {
        *err = "the private key " + keyFile + " does not belong to the certificate " + certFile;
    } else {
        return ctx;
    }
    SSL_CTX_free(ctx);
    return nullptr;
}

void FreeTlsServerContext(SSL_CTX* ctx)
{
    SSL_CTX_free(ctx);
}

TClientStream::TClientStream(int fd, SSL_CTX* tls) : FFd(fd)
{
    const int flags = ::fcntl(FFd, F_GETFL);
    ::fcntl(FFd, F_SETFL, flags | O_NONBLOCK);
    if (tls) {
        FSsl = SSL_new(tls);
        if (!FSsl || SSL_set_fd(FSsl, FFd) != 1)
            Close();
    }
}

TClientStream::~TClientStream()
{
    Close();
}

bool TClientStream::Accept(int timeoutMs, std::string* why)
{
    // Tested before FSsl: Close also nulls FSsl, so a stream whose TLS set-up failed in the
    // constructor would otherwise pass below as a plain one.
    if (FFd < 0) {
        *why = "cannot start TLS";
        return false;
    }
    if (!FSsl)
        return true;
    const auto deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
    // A TLS client opens with a handshake record (byte 22); anything else is a plain client.
    unsigned char first = 0;
    for (;;) {
        if (!WaitUntil(FFd, POLLIN, deadline)) {
            *why = "no TLS handshake in time";
            Close();
            return false;
        }
        // Peeked, not taken: SSL_accept must still find this byte at the start of the handshake
        // record.
        const long n = ::recv(FFd, &first, 1, MSG_PEEK);
        if (n == 1)
            break;
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        *why = "the client left before the TLS handshake";
        Close();
        return false;
    }
    if (first != 22) {
        const std::string line = wire::MakeError(
            nullptr, wire::TErrorCode::InvalidRequest,
            "this server speaks TLS only: connect with TLS, or ask for a plain port");
        ::send(FFd, line.data(), line.size(), MSG_NOSIGNAL);
        *why = "a plain client on the TLS port";
        Close();
        return false;
    }
    for (;;) {
        const int rc = SSL_accept(FSsl);
        if (rc == 1)
            return true;
        const int e = SSL_get_error(FSsl, rc);
        // The handshake stops whenever it needs more bytes or room to send, and goes on when
        // SSL_accept is called again once that direction is ready. The wait for the first byte has
        // already used part of the same deadline.
        const short events = e == SSL_ERROR_WANT_READ    ? POLLIN
                             : e == SSL_ERROR_WANT_WRITE ? POLLOUT
                                                         : 0;
        if (events && WaitUntil(FFd, events, deadline))
            continue;
        *why = events ? "the TLS handshake did not finish in time"
                      : SslError("the TLS handshake failed");
        Close();
        return false;
    }
}

long TClientStream::Read(char* buf, unsigned long len)
{
    if (FFd < 0)
        return -1;
    if (!FSsl) {
        for (;;) {
            const long n = ::read(FFd, buf, len);
            if (n >= 0)
                return n;
            if (errno == EINTR)
                continue;
            return errno == EAGAIN || errno == EWOULDBLOCK ? -2 : -1;
        }
    }
    const int want = len > INT_MAX ? INT_MAX : static_cast<int>(len);
    const int n = SSL_read(FSsl, buf, want);
    if (n > 0)
        return n;
    switch (SSL_get_error(FSsl, n)) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
        return -2;
    // Over TLS, 0 means the peer sent close_notify; a connection cut off without one gives -1, so
    // a truncated stream can be told from an orderly end.
    case SSL_ERROR_ZERO_RETURN:
        return 0;
    default:
        ERR_clear_error();
        return -1;
    }
}

bool TClientStream::Pending() const
{
    return FSsl && SSL_has_pending(FSsl);
}

bool TClientStream::WriteAll(const char* data, unsigned long len, int timeoutMs)
{
    const auto deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
    while (len > 0 && FFd >= 0) {
        short events = POLLOUT;
        long n;
        if (FSsl) {
            // SSL_write takes an int length, so at most 1 GiB goes into one call: 2.5 GiB is
            // offered as 1, 1 and 0.5.
            const int chunk = len > (1u << 30) ? (1 << 30) : static_cast<int>(len);
            const int rc = SSL_write(FSsl, data, chunk);
            n = rc;
            if (rc <= 0) {
                const int e = SSL_get_error(FSsl, rc);
                if (e != SSL_ERROR_WANT_WRITE && e != SSL_ERROR_WANT_READ) {
                    ERR_clear_error();
                    return false;
                }
                // TLS may have to read before it can go on writing, so the wait follows what
                // OpenSSL asked for.
                events = e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
                n = 0;
            }
        } else {
            n = ::send(FFd, data, len, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                return false;
        }
        if (n > 0) {
            data += n;
            len -= static_cast<unsigned long>(n);
            continue;
        }
        // A retried SSL_write must be given the same bytes again, which it is.
        if (!WaitUntil(FFd, events, deadline))
            return false;
    }
    return len == 0;
}

void TClientStream::ShutdownWrite()
{
    if (FFd < 0)
        return;
    // close_notify has to go first, as nothing can be sent once the write side is shut. The peer's
    // own close_notify is not awaited.
    if (FSsl)
        SSL_shutdown(FSsl);
    ::shutdown(FFd, SHUT_WR);
}

void TClientStream::Close()
{
    // SSL_set_fd leaves the descriptor with its owner, so SSL_free does not close it and the close
    // below is needed. Resetting both members makes a second call, such as the destructor's, do
    // nothing.
    if (FSsl) {
        SSL_free(FSsl);
        FSsl = nullptr;
    }
    if (FFd >= 0)
        ::close(FFd);
    FFd = -1;
}
