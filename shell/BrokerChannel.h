#pragma once

// The byte stream under a BrokerSession: a connected socket used as it is (the Unix socket, or
// TCP with --insecure), or TLS 1.3 over TCP (QSslSocket), the server's certificate verified
// against the system's authorities or the ones given, and its host name checked.
//
// The calls mirror recv, send and poll so that the session reads the same way on either:
// nothing here enters the event loop. Readable is emitted from the event loop when bytes may
// be read, never from inside one of these calls.

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

class QSocketNotifier;
class QSslSocket;

// How a session reaches a TCP server.
struct TTransportSecurity
{
    bool Insecure = false; // plain TCP: only when asked for in so many words
    QString CaFile;        // PEM authorities to trust instead of the system's; empty: system
};

class TBrokerChannel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TBrokerChannel)

public:
    using TClock = std::chrono::steady_clock;

    // Takes a connected socket.
    static std::unique_ptr<TBrokerChannel> Plain(int fd);
    // Connects to host:port and completes the TLS handshake by deadline, the certificate
    // checked against peerName (host when empty: one address of the name the user gave is
    // checked against that name). Null with a reason, which names the certificate's SHA-256
    // fingerprint when it is not trusted.
    static std::unique_ptr<TBrokerChannel> Tls(const QString& host, quint16 port,
                                               const TTransportSecurity& security,
                                               TClock::time_point deadline, QString* error,
                                               const QString& peerName = {});
    ~TBrokerChannel() override;

    // recv: >0 bytes; 0 the server closed; -1 with errno (EAGAIN: nothing now).
    long Recv(char* buf, std::size_t len);
    // send: >0 bytes taken; -1 with errno (EAGAIN: try again after Wait).
    long Send(const char* buf, std::size_t len);
    // poll for POLLIN and/or POLLOUT: false on timeout; error holds errno when polling failed.
    bool Wait(short events, TClock::time_point deadline, int& error);
    bool IsTls() const { return FTls != nullptr; }

signals:
    void Readable();

private:
    TBrokerChannel() = default;
    void TlsReadyRead();

    int FFd = -1;
    QSocketNotifier* FNotifier = nullptr;
    QSslSocket* FTls = nullptr;
    bool FInWait = false;    // readyRead inside our own wait: told later, from the event loop
    bool FMissedRead = false;
};

// "AB:CD:..." of a DER certificate's SHA-256 digest.
QString CertificateFingerprint(const QByteArray& der);
