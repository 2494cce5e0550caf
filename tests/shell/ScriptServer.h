#pragma once

// A scripted JSON-RPC server on a thread of its own, on a Unix socket or loopback TCP: each
// message a client sends goes to a handler that answers it (or not) as the test likes.

#include "WireJson.h"

#include <QString>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// For tests that start whmr-server: in a sanitizer build the leak checker is told that GT.M
// keeps its start-up allocations, so the server's exit status stays its own.
void UseServerLeakSuppressions();

class TScriptServer final
{
public:
    using THandler = std::function<void(TScriptServer&, const wire::TMessage&)>;

    enum class TTransport
    {
        Unix,
        Tcp
    };

    explicit TScriptServer(TTransport transport = TTransport::Unix);
    ~TScriptServer();
    TScriptServer(const TScriptServer&) = delete;
    TScriptServer& operator=(const TScriptServer&) = delete;

    QString SocketPath() const { return FPath; }
    quint16 Port() const { return FPort; }

    // Runs on the server's thread for every message received; the default answers login.
    void SetHandler(THandler handler);

    // From the handler or from the test; false when the client is gone.
    bool Send(const std::string& line);
    void Reply(const wire::json& id, const wire::json& result)
    {
        Send(wire::MakeResult(id, result));
    }
    void ReplyError(const wire::json& id, int code, const std::string& text)
    {
        Send(wire::MakeError(id, code, text));
    }
    void Complete(std::int64_t handle, const std::vector<std::string>& lines);
    void Fail(std::int64_t handle, const std::string& error);
    // Closes the client's connection.
    void CloseClient();

    // Every message received so far.
    std::vector<wire::TMessage> Received() const;
    std::vector<wire::TMessage> ReceivedMethod(std::string_view method) const;
    // Waits (outside any event loop) until n messages have been received.
    bool WaitReceived(std::size_t n, int ms = 5000) const;

private:
    void Run();
    void Serve(int client);

    QString FDir;
    QString FPath;
    quint16 FPort = 0;
    int FListen = -1;
    int FWake[2] = {-1, -1};
    int FClient = -1;
    mutable std::mutex FMutex;
    THandler FHandler;
    std::vector<wire::TMessage> FReceived;
    std::thread FThread;
};
