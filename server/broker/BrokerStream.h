#pragma once

// A client's byte stream in a connection process: the socket as it is (the Unix socket, or TCP
// started with --insecure), or TLS 1.3 over it (OpenSSL).
//
// Reading: Read after poll says the socket is readable, and again without waiting while
// Pending() holds (TLS keeps decrypted bytes of a record that did not fit). Writing blocks
// until everything is written or the client has not read for the given time.

#include <string>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

// The server's TLS settings: TLS 1.3 only, the certificate chain and its private key (PEM).
// Null with a reason when they cannot be read or do not belong together.
SSL_CTX* NewTlsServerContext(const std::string& certFile, const std::string& keyFile,
                             std::string* err);
void FreeTlsServerContext(SSL_CTX* ctx);

class TClientStream final
{
public:
    // Takes fd; tls null: plain.
    TClientStream(int fd, SSL_CTX* tls);
    ~TClientStream();
    TClientStream(const TClientStream&) = delete;
    TClientStream& operator=(const TClientStream&) = delete;

    int Fd() const { return FFd; }
    bool IsOpen() const { return FFd >= 0; }
    bool IsTls() const { return FSsl != nullptr; }

    // TLS: the handshake, within timeoutMs; false with a reason (the stream is then closed).
    // A client that speaks plain JSON to a TLS port is told so in the clear. Plain: true.
    bool Accept(int timeoutMs, std::string* why);

    // >0: bytes read; 0: the client closed; -1: failed; -2: no whole record yet.
    long Read(char* buf, unsigned long len);
    bool Pending() const;

    // False when the client is gone or has read nothing for timeoutMs.
    bool WriteAll(const char* data, unsigned long len, int timeoutMs);

    // Stops writing (TLS: close_notify, then the socket's write side), keeping the read side.
    void ShutdownWrite();
    void Close();

private:
    int FFd;
    SSL* FSsl = nullptr;
};
