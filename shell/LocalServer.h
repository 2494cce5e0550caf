#pragma once

// The private server of the local default: the database in the user's data directory, created
// and seeded on first use, and a whmr-server serving it on a Unix socket in a directory of its
// own under the runtime directory, for this user only. The server is stopped (SIGTERM, then a
// wait) when this object goes; it also gets SIGTERM should the application die first. The
// server's standard error goes to a log in the data folder, never to ours.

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

    // dir made absolute, the home folder written as ~: how the data folder is named to a user.
    static QString DisplayPath(const QString& dir);

    explicit TLocalServer(const QString& program = DefaultProgram());
    ~TLocalServer();

    // Creates and seeds the database in dir when there is none yet. A directory that a
    // previous first use left unfinished is made again; an existing database is used as it is.
    // status is told what is being done. stopSeeding, when given, is asked every 100 ms while
    // the demonstration data is added; when it answers true the seeding is stopped, the
    // patients added so far are kept as the database and *seedingStopped is set.
    // False with a reason.
    bool EnsureDatabase(const QString& dir, int patients, QString* error,
                        const std::function<void(const QString&)>& status = {},
                        const std::function<bool()>& stopSeeding = {},
                        bool* seedingStopped = nullptr);
    // Starts serving dir and waits until the socket is there, which takes long when the database
    // has to be recovered first; waiting is called every few milliseconds meanwhile.
    bool Start(const QString& dir, QString* error, const std::function<void()>& waiting = {});
    // Connects the session, retrying while the server is still coming up.
    bool Connect(TBrokerSession& session, QString* error);
    QString SocketPath() const { return FSocketPath; }
    bool IsRunning() const { return FProcess.state() != QProcess::NotRunning; }
    qint64 ProcessId() const { return FProcess.processId(); }
    // What the server has written on its standard error since it was started (the first
    // 64 KiB), read back from the server log in the data folder.
    QByteArray Output() const;
    QString LogFileName() const { return FLogFile; }
    // Stops the server and removes its socket directory.
    void Stop();

    static constexpr const char* kReadyMarker = ".whmr-ready";
    static constexpr const char* kSeedingMarker = ".whmr-seeding";
    // The server's standard error: audit lines and diagnostics (kLogName.1 the previous one).
    static constexpr const char* kLogName = "server.log";

private:
    // stop, when given, is asked every 100 ms instead of the events being handled without
    // user input; true stops the tool (*stopped set, true returned once it has ended).
    bool RunTool(const QStringList& args, QString* error, const std::function<bool()>& stop = {},
                 bool* stopped = nullptr);
    QString ServerOutput();

    QString FProgram;
    QProcess FProcess;
    QString FLogFile;
    qint64 FLogStart = 0; // where this server's lines begin in the log
    QString FSocketDir;
    QString FSocketPath;
    // A database left by a crash is recovered before the server listens: a minute or more.
    std::chrono::seconds FStartTimeout{300};
};
