// The spreadsheet: soffice's arguments (through a fake soffice that records them), Calc
// missing, and the real LibreOffice reading an export and taking a second file into the
// instance already running.

#include "HostFixture.h"
#include "ShellCalc.h"
#include "ShellHostObjects.h"
#include "mqReportExport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// The numbers after the colon are character codes first: 9 is tab and 44 is comma, joined by a
// slash so that either one ends a cell, and 34 is the double quote that encloses text.
const QString kFilter = QStringLiteral("--infilter=Text - txt - csv (StarCalc):9/44,34,76,1");

QString ReadText(const QString& name)
{
    // A file that does not open reads as an empty string, so a caller can poll for a log that has
    // not been created yet.
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Rows of comma-separated values with double-quoted cells, as LibreOffice writes them.
QList<QStringList> ParseCsv(const QString& text)
{
    // A row is stored when its newline is met, so the text has to end with one for its last row to
    // count.
    QList<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Inside quotes a doubled quote stands for one. In """open" the first quote opens the
            // cell, the next two add a single quote and the last one closes it, which leaves "open
            // with its leading quote.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                cell += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                // Commas and line breaks inside quotes land here and stay part of the cell.
                cell += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row << cell;
            cell.clear();
        } else if (c == '\n') {
            row << cell;
            cell.clear();
            // Calc writes rows as wide as the widest one, so a short row arrives as next row,, and
            // is trimmed back to one cell. A blank line becomes an empty row, not a missing one.
            while (!row.isEmpty() && row.last().isEmpty())
                row.removeLast();
            rows << row;
            row.clear();
        } else if (c != '\r') {
            cell += c;
        }
    }
    return rows;
}

// The processes whose command line names the profile folder.
QList<qint64> ProcessesOf(const QString& profile, const QString& program = {})
{
    QList<qint64> pids;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool ok = false;
        // Entries of /proc that are not numbers, such as self, are passed over, so a process is
        // not listed twice.
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok)
            continue;
        // The arguments in cmdline are separated by NUL bytes, and a plain search of the bytes
        // still finds text within one argument. A process that ends between the listing and this
        // read gives no bytes and does not match.
        const QByteArray cmd = [&] {
            QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        if (cmd.contains(profile.toUtf8()) && (program.isEmpty() || cmd.contains(program.toUtf8())))
            pids << pid;
    }
    // QDir lists entries sorted by name, so the same set of processes gives the same list and two
    // results can be compared with ==.
    return pids;
}

class SpreadsheetTest : public HostFixture
{
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        // The path and the working directory belong to the whole test process, so what a test
        // changes has to be put back for those after it.
        FPath = qgetenv("PATH");
        FCwd = QDir::currentPath();
    }
    void TearDown() override
    {
        qputenv("PATH", FPath);
        // Leaving the temporary folder comes before Dir is destroyed and removes it.
        QDir::setCurrent(FCwd);
        HostFixture::TearDown();
    }
    QTemporaryDir Dir;
    QByteArray FPath;
    QString FCwd;
};

} // namespace

TEST_F(SpreadsheetTest, EachExportRunsSofficeWithTheImportOptionsAndAnAbsolutePath)
{
    const QString bin = Dir.filePath("bin");
    QDir().mkpath(bin);
    const QString log = Dir.filePath("calls.log");
    QFile script(bin + "/soffice");
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The fake writes one argument per line and closes each call with ---, so an argument
    // containing spaces still shows as a single one.
    script.write(QStringLiteral("#!/bin/sh\n{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; "
                                "echo ---; } >> '%1'\n")
                     .arg(log)
                     .toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The fake's folder goes first and so wins over an installed soffice, while the rest of the
    // path stays usable.
    qputenv("PATH", bin.toUtf8() + ":" + FPath);
    // The relative names below resolve against this folder.
    QDir::setCurrent(Dir.path());

    TShellSpreadsheet sheet;
    QString error;
    ASSERT_TRUE(sheet.Connect(&error));
    // Passed on as it stands, a name with a leading dash would look like an option; as an absolute
    // path it cannot.
    ASSERT_TRUE(sheet.OpenDelimitedText("-report.txt", &error)) << error.toStdString();
    // The folder sub does not exist, so the expected path comes from cleaning the text of the
    // name, not from looking on disk.
    ASSERT_TRUE(sheet.OpenDelimitedText("sub/../second report.txt", &error));
    // The whole log is compared below, so both closing marks must be there before it is read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ReadText(log).count("---") == 2; }, 10000));
    const QString expected =
        QStringLiteral("--calc\n%1\n%2\n---\n--calc\n%1\n%3\n---\n")
            .arg(kFilter, Dir.filePath("-report.txt"), Dir.filePath("second report.txt"));
    EXPECT_EQ(ReadText(log), expected);
}

TEST_F(SpreadsheetTest, CalcMissingSaysTheFileWasSavedAndWhere)
{
    qputenv("PATH", Dir.path().toUtf8()); // nothing to run there
    TShellSpreadsheet sheet;
    QString error;
    // The file is not created here: the message has to carry the path it was given whatever is on
    // disk.
    EXPECT_FALSE(sheet.OpenDelimitedText(Dir.filePath("kept.txt"), &error));
    EXPECT_TRUE(error.contains(Dir.filePath("kept.txt"))) << error.toStdString();
    EXPECT_TRUE(error.contains("saved")) << error.toStdString();
    EXPECT_TRUE(error.contains("LibreOffice Calc")) << error.toStdString();
}

TEST_F(SpreadsheetTest, RealCalcSplitsCellsAndKeepsRows)
{
    const QString soffice = QStandardPaths::findExecutable("soffice");
    if (soffice.isEmpty())
        GTEST_SKIP() << "LibreOffice is not installed";
    TReportText report;
    // Each line tries one thing: both separators, a quoted comma, UTF-8 text, a line break inside
    // a line, and a quote that is never closed. The last line shows that the open quote does not
    // swallow the row after it.
    for (const char* line : {"a,b\tc", "\"x, y\",z", "\xc3\xbc and \xc3\xa9", "cr\r\nlf,after",
                             "\"open,b", "next row"})
        report.AppendLine(line);
    const QString file = Dir.filePath("export.txt");
    QString error;
    ASSERT_TRUE(WriteReportExport(report, file, &error)) << error.toStdString();

    // The import options are those soffice is given for an export.
    const QStringList args = TShellSpreadsheet().Arguments(file);
    ASSERT_TRUE(args.contains(kFilter));
    QProcess convert;
    // A profile of its own keeps the conversion apart from any LibreOffice the user has open,
    // which would otherwise be handed the file. The output is separated by commas alone, which is
    // what ParseCsv reads.
    convert.start(soffice, {"-env:UserInstallation=file://" + Dir.filePath("profile"), "--headless",
                            kFilter, "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1",
                            "--outdir", Dir.filePath("out"), file});
    ASSERT_TRUE(convert.waitForFinished(120000));
    const QList<QStringList> rows = ParseCsv(ReadText(Dir.filePath("out/export.csv")));
    const QList<QStringList> expected = {{"a", "b", "c"},     {"x, y", "z"},   {"ü and é"},
                                         {"cr\nlf", "after"}, {"\"open", "b"}, {"next row"}};
    EXPECT_EQ(rows, expected);
}

TEST_F(SpreadsheetTest, RealCalcTakesTheSecondFileIntoTheRunningInstance)
{
    const QString soffice = QStandardPaths::findExecutable("soffice");
    if (soffice.isEmpty())
        GTEST_SKIP() << "LibreOffice is not installed";
    const QString profileDir = Dir.filePath("running-profile");
    const QString profile = "file://" + profileDir;
    // The profile made first (LibreOffice restarts itself once as it makes one), then an
    // instance for it, kept running headless by a listening pipe.
    QProcess init;
    init.start(soffice,
               {"-env:UserInstallation=" + profile, "--headless", "--terminate_after_init"});
    ASSERT_TRUE(init.waitForFinished(120000));
    QProcess running;
    running.start(soffice, {"-env:UserInstallation=" + profile, "--headless",
                            "--accept=pipe,name=whmr-test-" + QString::number(getpid()) + ";urp;"});
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return ProcessesOf(profileDir, "soffice.bin").size() == 1; }, 60000));
    QTest::qWait(2000); // its pipe is open once it has started
    const QList<qint64> before = ProcessesOf(profileDir);

    TShellCalc sheet({}, profile);
    QString error;
    for (const char* name : {"first.txt", "second.txt"}) {
        QFile f(Dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("a,b\r\n");
        f.close();
        ASSERT_TRUE(sheet.OpenDelimitedText(Dir.filePath(name), &error)) << error.toStdString();
        // soffice hands the file over and is gone; no second instance starts.
        EXPECT_TRUE(QTest::qWaitFor([&] { return ProcessesOf(profileDir) == before; }, 20000))
            << name << " " << QDebug::toString(before).toStdString() << " "
            << QDebug::toString(ProcessesOf(profileDir)).toStdString();
        EXPECT_EQ(ProcessesOf(profileDir, "soffice.bin").size(), 1) << name;
    }
    for (qint64 pid : ProcessesOf(profileDir, "soffice.bin"))
        ::kill(static_cast<pid_t>(pid), SIGTERM);
    running.waitForFinished(30000);
}

// The program started for the window is watched: an end with a failure within the watch is
// reported with where the file was saved, and the lock file it made is removed; a quick end
// that went well (a hand-over) and a program still running are success; a lock file that was
// there before, or made while handing over, stays.
TEST_F(SpreadsheetTest, TheStartedProgramIsWatchedAndOnlyItsOwnLockIsRemoved)
{
    const struct
    {
        const char* Name;
        const char* Script; // $LOCK: the export's lock file
        bool LockBefore;
        bool Opens;
        bool LockAfter;
    } cases[] = {
        {"fails at start", "touch \"$LOCK\"; exit 1", false, false, false},
        {"killed at start", "touch \"$LOCK\"; kill -SEGV $$", false, false, false},
        {"fails beside another's lock", "exit 1", true, false, true},
        {"hands over", "touch \"$LOCK\"; exit 0", false, true, true},
        {"keeps running", "touch \"$LOCK\"; echo $$ > \"$0.pid\"; exec sleep 30 >/dev/null 2>&1",
         false, true, true},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        const QString file = dir.filePath("report.txt");
        const QString lock = TShellCalc::LockFileName(file);
        EXPECT_EQ(lock, dir.filePath(".~lock.report.txt#"));
        const QString program = dir.filePath("soffice");
        QFile script(program);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\nLOCK='%1'\n%2\n").arg(lock, c.Script).toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (c.LockBefore) {
            QFile other(lock);
            ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        }
        TShellCalc sheet(program, {}, 1500);
        QString error;
        EXPECT_EQ(sheet.OpenDelimitedText(file, &error), c.Opens) << c.Name;
        if (!c.Opens) {
            EXPECT_TRUE(error.contains(file)) << c.Name << ": " << error.toStdString();
            EXPECT_TRUE(error.contains("saved")) << c.Name << ": " << error.toStdString();
        } else {
            EXPECT_TRUE(error.isEmpty()) << c.Name << ": " << error.toStdString();
        }
        EXPECT_EQ(QFile::exists(lock), c.LockAfter) << c.Name;
        QFile pid(program + ".pid");
        if (pid.open(QIODevice::ReadOnly))
            ::kill(static_cast<pid_t>(pid.readAll().trimmed().toLongLong()), SIGTERM);
    }
}

// The Calc package of the tests has no window: started for the window with no display it
// ends at once, which is said, and its lock file does not stay beside the export.
TEST_F(SpreadsheetTest, RealCalcThatCannotOpenAWindowIsAFailureSaid)
{
    const QString soffice = QStandardPaths::findExecutable("soffice");
    if (soffice.isEmpty())
        GTEST_SKIP() << "LibreOffice is not installed";
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    const QString file = Dir.filePath("export.txt");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("a\tb\r\n");
    f.close();
    TShellCalc sheet({}, "file://" + Dir.filePath("nodisplay-profile"), 60000);
    QString error;
    EXPECT_FALSE(sheet.OpenDelimitedText(file, &error));
    if (!display.isEmpty())
        qputenv("DISPLAY", display);
    EXPECT_TRUE(error.contains(file)) << error.toStdString();
    EXPECT_TRUE(error.contains("libreoffice-calc")) << error.toStdString();
    EXPECT_FALSE(QFile::exists(TShellCalc::LockFileName(file)));
}
