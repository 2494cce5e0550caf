#pragma once

// The host application's start and end:
//   whmr                     the local database in the user's data directory (created and
//                            seeded on first use), served by a private whmr-server
//   whmr --data DIR          another local database
//   whmr --server HOST:PORT  a shared server over TLS, after the sign-on dialog; its
//                            certificate checked against the system's authorities, or
//                            those of --ca FILE; plain TCP only with --insecure. Several
//                            (HOST:PORT,HOST:PORT): the instances of a replicated set, of
//                            which the session signs on at the primary

#include "BrokerSession.h"
#include "mqWHealthMR_TLB.h"

#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

struct TShellOptions
{
    QString ServerHost; // empty for the local default; else the first of Servers
    quint16 ServerPort = 0;
    QList<TServerAddress> Servers; // as given to --server, in order
    QString CaFile;        // authorities to trust instead of the system's
    bool Insecure = false; // plain TCP
    QString DataDir;       // empty for the default location
    int Patients = 5000;   // demonstration patients seeded on first use
};

// Reads the command line (program name first); nullopt with a reason, or with the help text
// and exitCode 0 for --help and --version.
std::optional<TShellOptions> ParseShellOptions(const QStringList& arguments, QString* message,
                                               int* exitCode);

// Splits HOST:PORT ([v6-address]:PORT for IPv6); false when it is not one.
bool ParseHostPort(const QString& text, QString* host, quint16* port);
// Reads HOST:PORT[,HOST:PORT...] (each once, in order); false with the piece that is not one.
bool ParseServerList(const QString& text, QList<TServerAddress>* servers, QString* bad);

// Whether this build holds whmr-server; one without it (WHMR_BUILD_SERVER off) only connects
// to a shared server.
#ifdef WHMR_WITHOUT_SERVER
inline constexpr bool kHasLocalServer = false;
#else
inline constexpr bool kHasLocalServer = true;
#endif

// Empty when this build can run with the options; otherwise why it cannot.
QString NeedsSharedServer(const TShellOptions& options, bool hasLocalServer = kHasLocalServer);

// Runs the application until its window closes; the exit code.
int RunShell(const TShellOptions& options);

// The control's report interface, of the version this program is built for; nullptr with a
// reason when the control is of an older module (which the class registry still names), or
// is no viewer control at all. Nothing is done with a control that fails.
ImqWomensHealthMRXReports* ControlReports(QWidget* control, QString* error);
