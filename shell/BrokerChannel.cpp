/*
 * Carries the session's bytes over one of two transports: a bare descriptor used through recv,
 * send and poll, or a QSslSocket whose buffered reads and writes are translated into the same
 * return values and errno codes. Plain and Tls build the channel, and FTls decides in later calls
 * which transport is used. Wait blocks without an event loop; while FInWait is set, TlsReadyRead
 * notes arriving data in FMissedRead instead of emitting Readable. When Wait ends, the noted
 * signal is posted to the event loop, so a reader is not entered in the middle of a blocking call.
 */
#include "BrokerChannel.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSocketNotifier>
#include <QSslConfiguration>
#include <QSslSocket>

#include <cerrno>
#include <climits>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Milliseconds left, for poll and for Qt's waits. A passed deadline gives 0, since a negative
// number would make both wait without limit; a far one is cut to INT_MAX. Fractions are dropped,
// so 0.9 ms left also gives 0.
int MsUntil(TBrokerChannel::TClock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - TBrokerChannel::TClock::now())
                          .count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, INT_MAX));
}

// Why a handshake failed, in words for the user; the fingerprint when the certificate is not
// trusted, so that it can be compared with the one whmr-server cert printed.
QString HandshakeFailure(QSslSocket& socket, const QString& name, bool timedOut)
{
    const QList<QSslError> errors = socket.sslHandshakeErrors();
    // Without certificate errors, either the connection or the handshake failed; the socket's
    // state and error tell which.
    if (errors.isEmpty()) {
        if (socket.state() != QAbstractSocket::ConnectedState &&
            socket.error() != QAbstractSocket::SslHandshakeFailedError)
            return QStringLiteral("Cannot connect to the server %1: %2.")
                .arg(name, timedOut && socket.error() == QAbstractSocket::UnknownSocketError
                               ? QStringLiteral("timed out")
                               : socket.errorString());
        return QStringLiteral("The server %1 did not complete a TLS 1.3 handshake (%2). A "
                              "server started with --insecure is reached only with whmr "
                              "--insecure.")
            .arg(name, timedOut ? QStringLiteral("timed out") : socket.errorString());
    }
    QSslCertificate cert = socket.peerCertificate();
    if (cert.isNull())
        cert = errors.first().certificate();
    QStringList why;
    // Several certificates of a chain may fail for the same reason; its text is given once.
    for (const QSslError& e : errors)
        if (!why.contains(e.errorString()))
            why << e.errorString();
    return QStringLiteral("The certificate of the server %1 is not trusted: %2.\n\n"
                          "Its SHA-256 fingerprint is\n%3\n\n"
                          "Nothing was sent. If this is your server's certificate (compare "
                          "the fingerprint with the one its administrator has), start whmr "
                          "with --ca naming a copy of it.")
        .arg(name, why.join(QStringLiteral("; ")),
             cert.isNull() ? QStringLiteral("(no certificate)")
                           : CertificateFingerprint(cert.toDer()));
}

} // namespace

QString CertificateFingerprint(const QByteArray& der)
{
    const QByteArray hex = QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex(':');
    return QString::fromLatin1(hex).toUpper();
}

// The channel owns fd from here on and closes it in its destructor. The notifier's activation is
// passed on directly as Readable.
std::unique_ptr<TBrokerChannel> TBrokerChannel::Plain(int fd)
{
    std::unique_ptr<TBrokerChannel> channel(new TBrokerChannel);
    channel->FFd = fd;
    channel->FNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, channel.get());
    connect(channel->FNotifier, &QSocketNotifier::activated, channel.get(),
            &TBrokerChannel::Readable);
    return channel;
}

std::unique_ptr<TBrokerChannel> TBrokerChannel::Tls(const QString& host, quint16 port,
                                                    const TTransportSecurity& security,
                                                    TClock::time_point deadline, QString* error,
                                                    const QString& peerName)
{
    const QString shown = peerName.isEmpty() ? host : peerName;
    // An IPv6 address has colons of its own, so it is bracketed to set the port apart: ::1 and
    // 9000 give [::1]:9000.
    const QString name = shown.contains(':') ? QStringLiteral("[%1]:%2").arg(shown).arg(port)
                                             : QStringLiteral("%1:%2").arg(shown).arg(port);
    if (!QSslSocket::supportsSsl()) {
        *error = QStringLiteral("TLS is not available here (%1), so the server %2 cannot be "
                                "reached safely.")
                     .arg(QSslSocket::sslLibraryVersionString(), name);
        return nullptr;
    }
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setProtocol(QSsl::TlsV1_3OrLater);
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!security.CaFile.isEmpty()) {
        QFile file(security.CaFile);
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("Cannot read the authority file %1: %2.")
                         .arg(security.CaFile, file.errorString());
            return nullptr;
        }
        const QList<QSslCertificate> authorities = QSslCertificate::fromData(file.readAll());
        // fromData reports no error, it just returns an empty list; a wrong file is named here
        // instead of failing later in the handshake.
        if (authorities.isEmpty()) {
            *error = QStringLiteral("The file %1 holds no PEM certificate.").arg(security.CaFile);
            return nullptr;
        }
        // This replaces the default authorities, it does not add to them.
        config.setCaCertificates(authorities);
    }
    std::unique_ptr<TBrokerChannel> channel(new TBrokerChannel);
    auto* socket = new QSslSocket(channel.get());
    socket->setSslConfiguration(config);
    channel->FTls = socket;
    channel->FInWait = true;
    if (peerName.isEmpty())
        socket->connectToHostEncrypted(host, port);
    else
        socket->connectToHostEncrypted(host, port, peerName);
    // One deadline covers both the TCP connection and the handshake.
    const bool ok = socket->waitForEncrypted(MsUntil(deadline));
    channel->FInWait = false;
    if (!ok || !socket->isEncrypted()) {
        *error = HandshakeFailure(*socket, name, TClock::now() >= deadline);
        socket->abort();
        return nullptr;
    }
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Connected after the handshake, so its signals do not reach the session. A disconnect takes
    // the same way as data: the reader wakes and learns of the end from Recv.
    connect(socket, &QSslSocket::readyRead, channel.get(), &TBrokerChannel::TlsReadyRead);
    connect(socket, &QSslSocket::disconnected, channel.get(), &TBrokerChannel::TlsReadyRead);
    channel->FFd = static_cast<int>(socket->socketDescriptor());
    return channel;
}

TBrokerChannel::~TBrokerChannel()
{
    if (FTls) {
        // What was written last (a cancel) still goes out, for a moment at most.
        FInWait = true;
        if (FTls->state() == QAbstractSocket::ConnectedState && FTls->bytesToWrite() > 0)
            FTls->waitForBytesWritten(1000);
        // abort emits disconnected; the signals are cut first so that no Readable leaves an object
        // being destroyed.
        FTls->disconnect(this);
        FTls->abort();
    }
    if (FNotifier) {
        // The notifier stops watching before the descriptor is closed, as its number may be reused
        // at once.
        FNotifier->setEnabled(false);
        delete FNotifier;
    }
    // With TLS the descriptor belongs to the QSslSocket, which has closed it itself.
    if (!FTls && FFd >= 0)
        ::close(FFd);
}

void TBrokerChannel::TlsReadyRead()
{
    if (FInWait) {
        FMissedRead = true;
        return;
    }
    emit Readable();
}

long TBrokerChannel::Recv(char* buf, std::size_t len)
{
    if (!FTls)
        return ::recv(FFd, buf, len, 0);
    const qint64 n = FTls->read(buf, static_cast<qint64>(len));
    if (n > 0)
        return static_cast<long>(n);
    // QSslSocket gives 0 when it merely has nothing buffered. That becomes EAGAIN while connected;
    // otherwise 0 stands for the end, reached after the buffered bytes have been read.
    if (n == 0 && FTls->state() == QAbstractSocket::ConnectedState) {
        errno = EAGAIN;
        return -1;
    }
    return 0;
}

long TBrokerChannel::Send(const char* buf, std::size_t len)
{
    if (!FTls)
        return ::send(FFd, buf, len, MSG_NOSIGNAL);
    if (FTls->state() != QAbstractSocket::ConnectedState) {
        errno = EPIPE;
        return -1;
    }
    // Qt buffers what it takes, so the count returned says nothing about bytes sent. Wait with
    // POLLOUT tells when that buffer is empty.
    const qint64 n = FTls->write(buf, static_cast<qint64>(len));
    if (n < 0) {
        errno = EPIPE;
        return -1;
    }
    FTls->flush();
    return static_cast<long>(n);
}

bool TBrokerChannel::Wait(short events, TClock::time_point deadline, int& error)
{
    error = 0;
    if (!FTls) {
        for (;;) {
            // The time left is taken anew each round, so an interrupting signal does not extend
            // the wait. With 2.5 ms left it polls for 2 ms, then once with 0, and then gives up.
            const int ms = MsUntil(deadline);
            pollfd p{FFd, events, 0};
            const int n = ::poll(&p, 1, ms);
            if (n > 0)
                return true;
            if (n < 0 && errno != EINTR) {
                error = errno;
                return true;
            }
            if (n == 0 && ms <= 0)
                return false;
        }
    }
    // QSslSocket's waits run no event loop; what they read is told later (TlsReadyRead).
    FInWait = true;
    bool ready = false;
    for (;;) {
        // Buffered bytes count as readable, though poll on the descriptor would no longer show
        // them. A closed connection counts as ready too, so that the next Recv or Send reports it.
        if (((events & POLLIN) && FTls->bytesAvailable() > 0) ||
            ((events & POLLOUT) && FTls->bytesToWrite() == 0) ||
            FTls->state() != QAbstractSocket::ConnectedState) {
            ready = true;
            break;
        }
        const int ms = MsUntil(deadline);
        if (ms <= 0)
            break;
        const bool moved = (events & POLLOUT) && FTls->bytesToWrite() > 0
                               ? FTls->waitForBytesWritten(ms)
                               : FTls->waitForReadyRead(ms);
        // A wait that ran out of time goes round again, and the deadline decides. Another failure
        // on a socket still connected would repeat at once, so it ends the loop as EIO.
        if (!moved && FTls->error() != QAbstractSocket::SocketTimeoutError &&
            FTls->state() == QAbstractSocket::ConnectedState) {
            error = EIO;
            ready = true;
            break;
        }
    }
    FInWait = false;
    if (FMissedRead) {
        FMissedRead = false;
        // Queued, so Readable comes after the caller has returned. The caller may have read the
        // bytes by then, and Recv then answers EAGAIN.
        QMetaObject::invokeMethod(this, &TBrokerChannel::Readable, Qt::QueuedConnection);
    }
    return ready;
}
