#pragma once

// A print scheduler of the test's own: cupsd run in the foreground with its configuration,
// socket, spool, cache, state and logs in a temporary folder, as root (its filters then run as
// lp) or as any other user. Its queues print into files (FileDevice Yes): each queue writes
// the PDF it is given, unchanged, into out/QUEUE.pdf. Programs reach it through CUPS_SERVER,
// which Start() sets for this process and its children.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cups/cups.h>
#include <sys/stat.h>
#include <unistd.h>

class TCupsScheduler final
{
    Q_DISABLE_COPY_MOVE(TCupsScheduler)

public:
    TCupsScheduler() = default;
    ~TCupsScheduler()
    {
        if (FDaemon.state() != QProcess::NotRunning) {
            FDaemon.terminate();
            FDaemon.waitForFinished(10000);
        }
    }

    // The scheduler's program, empty when it is not installed.
    static QString Program()
    {
        return QStandardPaths::findExecutable(
            QStringLiteral("cupsd"),
            {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
    }

    bool Start(QString* error)
    {
        if (!FTemp.isValid()) {
            *error = QStringLiteral("no temporary folder");
            return false;
        }
        const QDir dir(FTemp.path());
        for (const char* sub : {"etc", "spool", "tmp", "cache", "state", "log", "out"})
            dir.mkpath(QString::fromLatin1(sub));
        // As root the filters run as lp, which must reach the spool below the folder.
        ::chmod(QFile::encodeName(FTemp.path()).constData(), 0755);
        const QString root = FTemp.path();
        Write(QStringLiteral("etc/cupsd.conf"),
              QStringLiteral("Listen %1\n"
                             "LogLevel info\n"
                             "WebInterface No\n"
                             "Browsing No\n"
                             "DefaultPolicy test\n"
                             "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                             "<Policy test>\n"
                             "  JobPrivateAccess all\n  JobPrivateValues none\n"
                             "  SubscriptionPrivateAccess all\n  SubscriptionPrivateValues none\n"
                             "  <Limit All>\n    Order allow,deny\n    Allow all\n  </Limit>\n"
                             "</Policy>\n")
                  .arg(Socket()));
        Write(QStringLiteral("etc/cups-files.conf"),
              QStringLiteral("ServerRoot %1/etc\nRequestRoot %1/spool\nTempDir %1/tmp\n"
                             "CacheDir %1/cache\nStateDir %1/state\nAccessLog %1/log/access_log\n"
                             "ErrorLog %1/log/error_log\nPageLog %1/log/page_log\n"
                             "Printcap %1/state/printcap\nFileDevice Yes\n"
                             "Sandboxing Relaxed\n")
                  .arg(root));
        // A queue that passes a PDF through as it is.
        Write(QStringLiteral("pdf.ppd"), QStringLiteral(R"ppd(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "PDFFILE.PPD"
*Manufacturer: "Test"
*Product: "(PDF file)"
*ModelName: "PDF file"
*ShortNickName: "PDF file"
*NickName: "PDF file"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: True
*DefaultColorSpace: RGB
*FileSystem: False
*Throughput: "1"
*TTRasterizer: Type42
*cupsFilter: "application/pdf 0 gziptoany"
*OpenUI *PageSize/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*PageSize Letter/US Letter: "<</PageSize[612 792]>>setpagedevice"
*CloseUI: *PageSize
*DefaultImageableArea: A4
*ImageableArea A4/A4: "0 0 595 842"
*ImageableArea Letter/US Letter: "0 0 612 792"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
*PaperDimension Letter/US Letter: "612 792"
)ppd"));
        FDaemon.setProcessChannelMode(QProcess::MergedChannels);
        FDaemon.start(Program(),
                      {QStringLiteral("-f"), QStringLiteral("-c"),
                       dir.filePath(QStringLiteral("etc/cupsd.conf")), QStringLiteral("-s"),
                       dir.filePath(QStringLiteral("etc/cups-files.conf"))});
        qputenv("CUPS_SERVER", QFile::encodeName(Socket()));
        cupsSetServer(nullptr); // this process reads CUPS_SERVER again
        const auto running = [this] {
            QString out;
            Run(QStringLiteral("lpstat"), {"-r"}, &out);
            return out.contains(QStringLiteral("scheduler is running"));
        };
        if (!QTest::qWaitFor(running, 20000)) {
            *error = QStringLiteral("cupsd did not start: %1 %2")
                         .arg(QString::fromLocal8Bit(FDaemon.readAll()), Log());
            return false;
        }
        return true;
    }

    QString Socket() const { return FTemp.filePath(QStringLiteral("cups.sock")); }
    QString Output(const QString& queue) const
    {
        return FTemp.filePath(QStringLiteral("out/%1.pdf").arg(queue));
    }
    QString Log() const
    {
        QFile log(FTemp.filePath(QStringLiteral("log/error_log")));
        return log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : QString();
    }

    // A queue that writes into Output(queue), enabled and accepting jobs.
    bool AddQueue(const QString& queue)
    {
        return Run(QStringLiteral("lpadmin"),
                   {"-p", queue, "-E", "-v", QStringLiteral("file://") + Output(queue), "-P",
                    FTemp.filePath(QStringLiteral("pdf.ppd"))}) == 0;
    }

    // A command of the print system's clients (lpstat, cupsreject, cupsdisable...) against
    // this scheduler: its exit code; its output in out.
    int Run(const QString& program, const QStringList& args, QString* out = nullptr) const
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, args);
        if (!p.waitForFinished(30000))
            return -1;
        if (out)
            *out = QString::fromLocal8Bit(p.readAll());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    // The jobs not yet done on the queue.
    int ActiveJobs(const QString& queue) const
    {
        QString out;
        Run(QStringLiteral("lpstat"), {"-o", queue}, &out);
        return static_cast<int>(out.split('\n', Qt::SkipEmptyParts).size());
    }

    // Waits until the queue has no job left and its file holds a whole PDF.
    bool WaitForOutput(const QString& queue, int timeoutMs = 30000) const
    {
        return QTest::qWaitFor(
            [&] {
                return ActiveJobs(queue) == 0 && QFileInfo(Output(queue)).size() > 0 &&
                       Run(QStringLiteral("pdfinfo"), {Output(queue)}) == 0;
            },
            timeoutMs);
    }

private:
    void Write(const QString& name, const QString& text) const
    {
        QFile file(FTemp.filePath(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(text.toUtf8());
    }

    QTemporaryDir FTemp;
    QProcess FDaemon;
};
