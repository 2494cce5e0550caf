#pragma once

// The spreadsheet of the window: LibreOffice Calc started with the export and the import
// options of TShellSpreadsheet, and watched for a few seconds. A start that ends with a
// failure within that time is reported, with where the file was saved; one that ends well
// quickly has handed the file to the instance already running; one still running after it is
// Calc, left to the user (it outlives this program). The lock file LibreOffice leaves beside
// the file is removed only when the program started here made it and has failed.

#include "ShellHostObjects.h"
#include "mqHost.h"

#include <QString>
#include <QStringList>
#include <QTimer>

#include <sys/types.h>
#include <vector>

class TShellCalc final : public IHostSpreadsheet
{
    Q_DISABLE_COPY_MOVE(TShellCalc)

public:
    // program and profile as for TShellSpreadsheet; watchMs: how long a start is watched.
    explicit TShellCalc(QString program = {}, QString profile = {}, int watchMs = 4000);
    ~TShellCalc() override;

    bool Connect(QString* error) override;
    bool OpenDelimitedText(const QString& fileName, QString* error) override;
    void Disconnect() override {}

    // LibreOffice's lock file of fileName: ".~lock.NAME#" beside it.
    static QString LockFileName(const QString& fileName);

private:
    struct TStarted
    {
        pid_t Pid = 0;
        QString LockFile; // empty when a lock file was there before the start
    };
    // Reaps the started programs that have ended since; a failed one loses its lock file.
    void ReapEnded();
    static void Ended(const TStarted& started, int status);

    TShellSpreadsheet FArguments;
    QString FProgram;
    int FWatchMs;
    std::vector<TStarted> FRunning; // started, still running after their watch
    QTimer FReaper;
};
