// whmr report: the program run without a display on a real local database, its report
// compared with the one the window shows for the same criteria.

#include "E2eFixture.h"
#include "ShellCalc.h"
#include "ShellCommands.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

namespace {

// The demonstration criteria of the first panel, over two years.
const QString kCriteria1 =
    QStringLiteral("[mqDateRangeDlg^T^BWBEGDT:BWENDDT]\r\n3250101^3261218\r\n"
                   "\r\n[edAgeRange^E^BWAGRG]\r\n\r\n"
                   "[lbProcedures^L^BWARR]\r\nALL^All Procedures\r\n\r\n"
                   "[lbCommunities^L^BWCC]\r\nALL^All Communities\r\n\r\n");

// The exit code and both output streams of one run. Code keeps its -1 when the program did not
// start, did not finish in time or crashed, so a test that expects 0, 1 or 2 fails in those cases.
struct TRun
{
    int Code = -1;
    QString Out;
    QString Err;
};

class E2eReportCommandTest : public E2eSuite<300>
{
protected:
    // extra: NAME=value settings of the environment beyond the test's own.
    TRun Whmr(const QStringList& arguments, const QStringList& extra = {}) const
    {
        QProcess whmr;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM")); // it needs neither
        for (const QString& setting : extra)
            env.insert(setting.section('=', 0, 0), setting.section('=', 1));
        whmr.setProcessEnvironment(env);
        whmr.start(QCoreApplication::applicationDirPath() + QStringLiteral("/whmr"), arguments);
        TRun run;
        if (!whmr.waitForFinished(180000))
            return run;
        run.Code = whmr.exitStatus() == QProcess::NormalExit ? whmr.exitCode() : -1;
        run.Out = QString::fromUtf8(whmr.readAllStandardOutput());
        run.Err = QString::fromUtf8(whmr.readAllStandardError());
        return run;
    }
    QString Write(const QString& name, const QString& text) const
    {
        const QString path = Temp.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        return path;
    }
    QString Read(const QString& name) const
    {
        QFile file(Temp.filePath(name));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // What the window's pane shows for report type number, retrieved as the user does with
    // the criteria (none when empty).
    QString WindowReport(int number, const QString& criteria)
    {
        TViewer viewer(Broker);
        auto* reports = qobject_cast<ImqWomensHealthMRXReports*>(viewer.Control);
        const int line = viewer.LineOf(number);
        EXPECT_GE(line, 0);
        if (!reports || line < 0)
            return {};
        QString error;
        if (!criteria.isEmpty()) {
            EXPECT_TRUE(reports->SetCriteriaText(line, criteria, &error)) << error.toStdString();
        }
        viewer.Select(line);
        QTest::mouseClick(viewer.Button("btnRetrieve"), Qt::LeftButton);
        EXPECT_TRUE(viewer.WaitForReport(line));
        return QString::fromUtf8(viewer.Pane()->Report().Utf8Text("\n"));
    }
    // The run date is written to the minute: a minute may pass between two runs.
    static QString WithoutRunDate(QString report)
    {
        static const QRegularExpression runDate(QStringLiteral("Run date: [^\n]*"));
        return report.replace(runDate, QStringLiteral("Run date: -"));
    }

    // Google Test builds a new fixture object for each test, so files are shared by the cases
    // within a test but not between tests.
    QTemporaryDir Temp;
};

} // namespace

// The second case names its type in mixed case. The number 7 expected on standard error shows that
// the title was matched regardless of case.
TEST_F(E2eReportCommandTest, WritesTheReportTheWindowShowsForTheSameCriteria)
{
    const struct
    {
        int Number;
        QString Type; // as given on the command line
        QString Criteria;
    } cases[] = {
        {1, QStringLiteral("1"), kCriteria1},
        {7, QStringLiteral("case manager WORKLOAD"), {}},
    };
    for (const auto& c : cases) {
        QStringList args = {QStringLiteral("report"),   c.Type,
                            QStringLiteral("--data"),   Server->Dir(),
                            QStringLiteral("--text"),   Temp.filePath("out.txt"),
                            QStringLiteral("--export"), Temp.filePath("out.csv")};
        // The option is left out for type 7, which refuses any criteria.
        if (!c.Criteria.isEmpty())
            args << QStringLiteral("--criteria") << Write(QStringLiteral("c.criteria"), c.Criteria);
        const TRun run = Whmr(args);
        // Both cases write to the same two names. Stopping here keeps the first case's files from
        // being read as the result of a failed second run.
        ASSERT_EQ(run.Code, 0) << c.Number << run.Err.toStdString();
        EXPECT_TRUE(run.Err.contains(QStringLiteral("running report %1").arg(c.Number)))
            << run.Err.toStdString();
        const QString written = Read(QStringLiteral("out.txt"));
        // Two missing files would both read as empty and pass the next comparison, so the report
        // must first have some lines.
        EXPECT_GT(written.count('\n'), 5) << c.Number;
        // Both files come from one run and carry the same run date, so nothing is masked. The copy
        // leaves the LF text intact for the check against the window.
        EXPECT_EQ(Read(QStringLiteral("out.csv")), QString(written).replace("\n", "\r\n"));
        EXPECT_EQ(WithoutRunDate(written), WithoutRunDate(WindowReport(c.Number, c.Criteria)))
            << c.Number;
    }
}

// The server marks a report that says it could not be made: the program fails with the
// server's reason and writes no file, while the window shows the text as any report.
TEST_F(E2eReportCommandTest, AReportThatCouldNotBeMadeFailsWithTheServersReason)
{
    const QString criteria = QStringLiteral("[cbSnapshot^E^BWDT]\r\n999999\r\n");
    const TRun run = Whmr({"report", "4", "--data", Server->Dir(), "--criteria",
                           Write("snap.criteria", criteria), "--text", Temp.filePath("no.txt")});
    // In these tests 1 stands for a run that fails on the server's side, 2 for arguments or
    // criteria that are refused.
    EXPECT_EQ(run.Code, 1);
    EXPECT_TRUE(run.Err.contains(QStringLiteral("The report could not be made: snapshot 999999")))
        << run.Err.toStdString();
    EXPECT_FALSE(QFile::exists(Temp.filePath(QStringLiteral("no.txt"))));
    EXPECT_TRUE(WindowReport(4, criteria)
                    .contains(QStringLiteral("The report could not be made: snapshot 999999")));
}

TEST_F(E2eReportCommandTest, WrongUseGetsAClearErrorAndWritesNothing)
{
    const QString temporary = Server
                                  ->Call(QStringLiteral("ZEMOWHR3 CREATMP"),
                                         {QStringLiteral("int:1"), QStringLiteral("txt:P")})
                                  .value(0)
                                  .section('^', 1);
    ASSERT_FALSE(temporary.isEmpty());
    const QString out = Temp.filePath(QStringLiteral("never.txt"));
    const QString data = Server->Dir();
    const struct
    {
        QStringList Args;
        int Code;
        const char* Says;
    } cases[] = {
        {{"report", "1", "--data", data}, 2, "--text FILE"},
        {{"report", "--data", data, "--text", out}, 2, "which report type"},
        {{"report", "99", "--data", data, "--text", out}, 1, "no report type 99"},
        {{"report", "1", "--data", data, "--text", out}, 1, "needs criteria"},
        {{"report", "1", "--data", data, "--text", out, "--criteria",
          Write("bad", "no header\r\n")},
         1,
         "holds no report criteria"},
        {{"report", "7", "--data", data, "--text", out, "--criteria", Write("c7", kCriteria1)},
         1,
         "(answered No)"},
        {{"report", "6", "--data", data, "--text", out, "--criteria",
          Write("gr-temp", "[Empty^Z^BWGRRPT^FTmpFileIEN]\r\n" + temporary + "\r\n")},
         1,
         "temporary report definition"},
        {{"report", "6", "--data", data, "--text", out, "--criteria",
          Write("gr-none", "[Empty^Z^BWGRRPT^FTmpFileIEN]\r\n424242\r\n")},
         1,
         "not on the server"},
        // Criteria of another type: named by the file's first line, or by headers that fit
        // another type's panel only. Nobody answers the question to switch: No.
        {{"report", "2", "--data", data, "--text", out, "--criteria",
          Write("typed1", QStringLiteral("Report type: 1^Procedure Statistics by Age Group\r\n") +
                              kCriteria1)},
         1,
         "for the report type Procedure Statistics by Age Group, not Procedures by Community"},
        {{"report", "5", "--data", data, "--text", out, "--criteria", Write("old1", kCriteria1)},
         1,
         "(answered No)"},
        {{"report", "1", "--data", data, "--text", out, "--criteria",
          Write("typed9", QStringLiteral("Report type: 99^Gone\r\n") + kCriteria1)},
         1,
         "report type 99, which this server does not offer"},
        {{"report", "7", "--server", "127.0.0.1:1", "--text", out}, 1, "WHMR_ACCESS"},
        {{"report", "7", "--data", data, "--text", out, "--access", "x"}, 2, "Unknown option"},
        {{"report", "7", "--data", data, "--print"}, 2, "--print takes a printer name"},
        {{"report", "7", "--data", data, "--print", "two words"}, 2, "not the name of a printer"},
    };
    for (const auto& c : cases) {
        const TRun run = Whmr(c.Args);
        EXPECT_EQ(run.Code, c.Code) << c.Args.join(' ').toStdString() << "\n"
                                    << run.Err.toStdString();
        EXPECT_TRUE(run.Err.contains(QString::fromLatin1(c.Says))) << c.Says << "\n"
                                                                   << run.Err.toStdString();
        EXPECT_FALSE(QFile::exists(out)) << c.Args.join(' ').toStdString();
    }

    // The type line of a file saved for the type itself is skipped.
    const TRun typed = Whmr({"report", "1", "--data", data, "--text", "-", "--criteria",
                             Write("typed", QStringLiteral("Report type: 1^x\r\n") + kCriteria1)});
    EXPECT_EQ(typed.Code, 0) << typed.Err.toStdString();
    EXPECT_TRUE(typed.Out.contains(QStringLiteral("Age"))) << typed.Out.toStdString();

    // A saved definition runs.
    const TRun saved = Whmr({"report", "6", "--data", data, "--text", "-", "--criteria",
                             Write("gr-saved", "[Empty^Z^BWGRRPT^FTmpFileIEN]\r\n1\r\n")});
    EXPECT_EQ(saved.Code, 0) << saved.Err.toStdString();
    EXPECT_GT(saved.Out.count('\n'), 3) << saved.Out.toStdString();
    // The private server's audit lines go to its audit file in the database folder and its
    // messages to its log in the data folder, not to the command's standard error (cron mails
    // what a command says there).
    EXPECT_FALSE(saved.Err.contains(QStringLiteral("\"event\""))) << saved.Err.toStdString();
    QFile audit(QDir(data).filePath(QStringLiteral("audit.log")));
    ASSERT_TRUE(audit.open(QIODevice::ReadOnly));
    EXPECT_TRUE(audit.readAll().contains("\"event\":\"report\""));
    EXPECT_EQ(audit.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    QFile log(QDir(data).filePath(QStringLiteral("server.log")));
    EXPECT_EQ(log.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
}

// A class registry left naming a module of the previous release: the program, with or without
// its window, refuses the module's control, says how to register the shipped module again,
// and writes nothing.
TEST_F(E2eReportCommandTest, AnOlderRegisteredModuleIsRefused)
{
    const QString configHome = Temp.filePath(QStringLiteral("config"));
    const QString old =
        QCoreApplication::applicationDirPath() + QStringLiteral("/mqWHealthMR10.so");
    ASSERT_TRUE(QFile::exists(old));
    {
        QSettings registry(configHome + QStringLiteral("/whmr/ClassRegistry.conf"),
                           QSettings::IniFormat);
        registry.setValue(mqWHealthMR::ServerPathKey(), old);
    }
    const QString out = Temp.filePath(QStringLiteral("old.txt"));
    const QString config = QStringLiteral("XDG_CONFIG_HOME=") + configHome;
    const TRun report = Whmr({"report", "7", "--data", Server->Dir(), "--text", out}, {config});
    EXPECT_EQ(report.Code, 1) << report.Err.toStdString();
    EXPECT_TRUE(report.Err.contains(QStringLiteral("\"whmr --register\"")))
        << report.Err.toStdString();
    EXPECT_FALSE(QFile::exists(out));

    const TRun window =
        Whmr({"--data", Server->Dir()}, {config, QStringLiteral("QT_QPA_PLATFORM=offscreen")});
    EXPECT_EQ(window.Code, 1) << window.Err.toStdString();
    EXPECT_TRUE(window.Err.contains(QStringLiteral("\"whmr --register\"")))
        << window.Err.toStdString();
}

// The codes of a shared server come from a file only its owner may read, never from the
// command line.
TEST(ReportCodes, TheCodesFileMustBePrivate)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("codes"));
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Covers a comment line, mixed LF and CR LF ends, and a value with an equals sign: only the
    // first one splits, so verify is "ver=1", and access must come out without the CR.
    file.write("# sign-on\nuser=ALICE\naccess=acc1\r\nverify=ver=1\n");
    // Closing flushes the buffered text, which the reader needs because it opens the file by name.
    file.close();
    const struct
    {
        // As octal modes these are 600, 640 and 404. The last shows that read permission for
        // others is enough for a refusal without the group's.
        QFile::Permissions Mode;
        bool Read;
    } cases[] = {
        {QFile::ReadOwner | QFile::WriteOwner, true},
        {QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup, false},
        {QFile::ReadOwner | QFile::ReadOther, false},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(QFile::setPermissions(name, c.Mode));
        TSignOnCodes codes;
        QString error;
        EXPECT_EQ(ReadSignOnCodes(name, &codes, &error), c.Read) << error.toStdString();
        if (c.Read) {
            EXPECT_EQ(codes.User, QStringLiteral("ALICE"));
            EXPECT_EQ(codes.Access, QStringLiteral("acc1"));
            EXPECT_EQ(codes.Verify, QStringLiteral("ver=1"));
        } else {
            EXPECT_TRUE(error.contains(QStringLiteral("chmod 600"))) << error.toStdString();
        }
    }
    const QString link = dir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(name, link));
    TSignOnCodes codes;
    QString error;
    EXPECT_FALSE(ReadSignOnCodes(link, &codes, &error)); // a link could point anywhere
}

namespace {

// Export To Excel in the window, with a spreadsheet program that ends at start as Calc without
// a desktop does: the file is written, the failure is said with where it was saved, and the
// program's lock file does not stay beside it.
TEST_F(E2eReportCommandTest, ExportToASpreadsheetThatEndsAtStartIsSaid)
{
    const QString program = Temp.filePath(QStringLiteral("soffice"));
    {
        QFile script(program);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nfor f; do :; done\nd=$(dirname \"$f\"); b=$(basename \"$f\")\n"
                     "touch \"$d/.~lock.$b#\"\necho 'Unspecified Application Error' >&2\nexit 1\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    TShellCalc calc(program, {}, 3000);
    mqHost().Spreadsheet = &calc;
    TViewer viewer(Broker);
    const int line = viewer.LineOf(7);
    ASSERT_GE(line, 0);
    viewer.Select(line);
    QTest::mouseClick(viewer.Button("btnRetrieve"), Qt::LeftButton);
    ASSERT_TRUE(viewer.WaitForReport(line));
    const QString file = Temp.filePath(QStringLiteral("workload.txt"));
    viewer.Control->SetSaveDialogRunner([&](const QString&) { return file; });
    viewer.Control->acExportExcelExecute();
    mqHost().Spreadsheet = nullptr;
    EXPECT_GT(QFileInfo(file).size(), 100);
    ASSERT_EQ(ErrorBoxes().size(), 1);
    EXPECT_TRUE(ErrorBoxes()[0].contains(file)) << ErrorBoxes()[0].toStdString();
    EXPECT_TRUE(ErrorBoxes()[0].contains(QStringLiteral("exit code 1")))
        << ErrorBoxes()[0].toStdString();
    EXPECT_FALSE(QFile::exists(TShellCalc::LockFileName(file)));
}

} // namespace
