/*
 * Plays the server's side of the wire protocol for client tests. One thread accepts a client at a
 * time, cuts its bytes into lines, records each message that parses and passes it to a replaceable
 * handler; when a client goes, the next may connect. Answers leave through Send, called by the
 * handler on that thread or by the test on its own, so FMutex guards the client descriptor, the
 * handler and the record. A byte in a pipe ends both loops at destruction.
 */
#include "ScriptServer.h"

#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

void UseServerLeakSuppressions()
{
    // Options already set by whoever runs the tests are kept.
    if (qEnvironmentVariableIsEmpty("LSAN_OPTIONS"))
        qputenv("LSAN_OPTIONS", "suppressions=" WHMR_GTM_LEAK_SUPPRESSIONS);
}

TScriptServer::TScriptServer(TTransport transport)
{
    if (::pipe2(FWake, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    if (transport == TTransport::Unix) {
        // A fresh directory for each server keeps parallel runs apart, and the short path fits
        // sun_path.
        char tmpl[] = "/tmp/whmr-script-XXXXXX";
        FDir = QString::fromLocal8Bit(::mkdtemp(tmpl));
        FPath = FDir + "/s";
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, FPath.toLocal8Bit().constData(), sizeof addr.sun_path - 1);
        FListen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::bind(FListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            throw std::runtime_error("bind");
    } else {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::bind(FListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            throw std::runtime_error("bind");
        socklen_t len = sizeof addr;
        ::getsockname(FListen, reinterpret_cast<sockaddr*>(&addr), &len);
        // The bind asked for port 0, so the kernel chose the port.
        FPort = ntohs(addr.sin_port);
    }
    ::listen(FListen, 4);
    FHandler = [](TScriptServer& s, const wire::TMessage& m) {
        if (m.Method == wire::kLogin)
            s.Reply(m.Id, wire::EncodeLoginResult({1, "USER,TEST"}));
    };
    // Started last, as Run uses the sockets and the handler set above.
    FThread = std::thread([this] { Run(); });
}

TScriptServer::~TScriptServer()
{
    // Nobody reads this byte, so the pipe stays readable: it ends Serve's loop first and then
    // Run's.
    const char c = 'x';
    (void)!::write(FWake[1], &c, 1);
    FThread.join();
    ::close(FListen);
    ::close(FWake[0]);
    ::close(FWake[1]);
    if (!FPath.isEmpty()) {
        ::unlink(FPath.toLocal8Bit().constData());
        QDir().rmdir(FDir);
    }
}

void TScriptServer::SetHandler(THandler handler)
{
    std::lock_guard lock(FMutex);
    FHandler = std::move(handler);
}

// The lock is held for the whole line, so lines from two threads do not mix; a send that blocks
// holds up the other locked methods too. The line must bring its own newline.
bool TScriptServer::Send(const std::string& line)
{
    std::lock_guard lock(FMutex);
    const char* p = line.data();
    std::size_t left = line.size();
    while (FClient >= 0 && left > 0) {
        // Without MSG_NOSIGNAL a client that has gone would end the test process by SIGPIPE.
        const ssize_t n = ::send(FClient, p, left, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return left == 0;
}

void TScriptServer::Complete(std::int64_t handle, const std::vector<std::string>& lines)
{
    Send(wire::MakeNotification(wire::kComplete, wire::EncodeComplete({handle, false, lines, {}})));
}

void TScriptServer::Fail(std::int64_t handle, const std::string& error)
{
    Send(wire::MakeNotification(wire::kComplete, wire::EncodeComplete({handle, true, {}, error})));
}

void TScriptServer::CloseClient()
{
    // Only a shutdown: Serve then reads the end of the stream, and Run closes the descriptor.
    std::lock_guard lock(FMutex);
    if (FClient >= 0)
        ::shutdown(FClient, SHUT_RDWR);
}

std::vector<wire::TMessage> TScriptServer::Received() const
{
    std::lock_guard lock(FMutex);
    return FReceived;
}

std::vector<wire::TMessage> TScriptServer::ReceivedMethod(std::string_view method) const
{
    std::vector<wire::TMessage> out;
    for (const wire::TMessage& m : Received())
        if (m.Method == method)
            out.push_back(m);
    return out;
}

bool TScriptServer::WaitReceived(std::size_t n, int ms) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The time is checked first, so a wait of 0 ms gives false even when n is already reached.
    while (std::chrono::steady_clock::now() < deadline) {
        if (Received().size() >= n)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

void TScriptServer::Run()
{
    for (;;) {
        pollfd fds[2] = {{FWake[0], POLLIN, 0}, {FListen, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue;
        if (fds[0].revents)
            return;
        const int client = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        {
            std::lock_guard lock(FMutex);
            FClient = client;
        }
        Serve(client);
        {
            // Cleared before the close, so that Send cannot write to a descriptor number already
            // used again.
            std::lock_guard lock(FMutex);
            FClient = -1;
        }
        ::close(client);
    }
}

void TScriptServer::Serve(int client)
{
    // One framer for each connection: half a line from the last client does not run into the next
    // one's.
    wire::TLineFramer framer;
    std::string chunk(1 << 16, '\0');
    std::string line;
    for (;;) {
        pollfd fds[2] = {{FWake[0], POLLIN, 0}, {client, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue;
        if (fds[0].revents)
            return;
        const ssize_t n = ::recv(client, chunk.data(), chunk.size(), 0);
        if (n <= 0)
            return;
        framer.Feed(chunk.data(), static_cast<std::size_t>(n));
        while (framer.Next(line) == wire::TLineFramer::TStatus::Line) {
            wire::TMessage m;
            wire::TError e;
            if (!wire::ParseMessage(line, m, e))
                continue;
            THandler handler;
            {
                std::lock_guard lock(FMutex);
                // Recorded before the handler answers, so a test that has the reply finds the
                // message here. The handler is copied and called outside the lock because it calls
                // Send, which takes the same mutex.
                FReceived.push_back(m);
                handler = FHandler;
            }
            handler(*this, m);
        }
    }
}
