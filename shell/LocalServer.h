#pragma once

// The private server of the local default: the database in the user's data directory, created
// and seeded on first use, and a whmr-server serving it on a Unix socket in a directory of its
// own under the runtime directory, for this user only. The server is stopped (SIGTERM, then a
// wait) when this object goes; it also gets SIGTERM should the application die first.

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <chrono>
#include <functional>

class TBrokerSession;

class TLocalServer final
{
    Q_DISABLE_COPY_MOVE(TLocalServer)

public:
    // whmr-server beside the running executable (or where its package installs it).
    static QString DefaultProgram();
    // The local database of the default: a folder in the application's data location.
    static QString DefaultDataDir();

    explicit TLocalServer(const QString& program = DefaultProgram());
    ~TLocalServer();

    // Creates and seeds the database in dir when there is none yet. A directory that a
    // previous first use left unfinished is made again; an existing database is used as it is.
    // status is told what is being done. False with a reason.
    bool EnsureDatabase(const QString& dir, int patients, QString* error,
                        const std::function<void(const QString&)>& status = {});
    // Starts serving dir and waits until the socket is there, which takes long when the database
    // has to be recovered first; waiting is called every few milliseconds meanwhile.
    bool Start(const QString& dir, QString* error, const std::function<void()>& waiting = {});
    // Connects the session, retrying while the server is still coming up.
    bool Connect(TBrokerSession& session, QString* error);
    QString SocketPath() const { return FSocketPath; }
    bool IsRunning() const { return FProcess.state() != QProcess::NotRunning; }
    qint64 ProcessId() const { return FProcess.processId(); }
    // What the server has written on its standard error so far (its first 64 KiB).
    QByteArray Output() const { return FOutput; }
    // Stops the server and removes its socket directory.
    void Stop();

    static constexpr const char* kReadyMarker = ".whmr-ready";
    static constexpr const char* kSeedingMarker = ".whmr-seeding";

private:
    bool RunTool(const QStringList& args, QString* error);
    QString ServerOutput();

    QString FProgram;
    QProcess FProcess;
    QByteArray FOutput; // the server's messages, the first of them
    QString FSocketDir;
    QString FSocketPath;
    // A database left by a crash is recovered before the server listens: a minute or more.
    std::chrono::seconds FStartTimeout{300};
};
