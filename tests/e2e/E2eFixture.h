#pragma once

// The application against a real whmr-server: one seeded temporary database and its private
// server for a whole test suite, a fresh session for each test, and the checks that a test
// left no report job behind on the server. Under ctest the database is a copy of the run's
// seeded template of that size (made once by a fixture step, see CMakeLists.txt); a program
// run by hand seeds its own.

#include "BrokerSession.h"
#include "HostFixture.h"
#include "LocalServer.h"
#include "mqWHealthMRUtil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// A seeded database in a temporary folder and a whmr-server serving it.
class TE2eServer final
{
    Q_DISABLE_COPY_MOVE(TE2eServer)

public:
    TE2eServer() = default;
    ~TE2eServer() { Local.Stop(); }

    // Creates and seeds the database (or copies the template), runs prepare (M commands, one
    // per line) on it before the server starts, then starts the server. False with a reason.
    bool Open(int patients, QString* error, const QString& prepare = {})
    {
        if (!Temp.isValid()) {
            *error = QStringLiteral("no temporary folder");
            return false;
        }
        FDir = QDir(Temp.path()).absoluteFilePath(QStringLiteral("db"));
        const QString templ = TemplateOf(patients);
        if (!templ.isEmpty() ? !CopyTemplate(templ, error)
                             : !Local.EnsureDatabase(FDir, patients, error))
            return false;
        if (!prepare.isEmpty()) {
            const QString out = Direct(prepare);
            if (out.contains(QStringLiteral("%GTM-E"))) {
                *error = out;
                return false;
            }
        }
        return Start(error);
    }
    bool Start(QString* error) { return Local.Start(FDir, error); }

    const QString& Dir() const { return FDir; }

    // Runs M commands (one per line) in direct mode on the database; returns what they wrote.
    QString Direct(const QString& commands) const
    {
        QProcess mumps;
        mumps.start(TLocalServer::DefaultProgram(),
                    {QStringLiteral("mumps"), FDir, QStringLiteral("-direct")});
        mumps.write((commands + QStringLiteral("\nhalt\n")).toUtf8());
        mumps.closeWriteChannel();
        mumps.waitForFinished(120000);
        return QString::fromUtf8(mumps.readAllStandardOutput() + mumps.readAllStandardError());
    }

    // The value the M expression gives, written on a line of its own between markers.
    QString Eval(const QString& expression) const
    {
        const QString out =
            Direct(QStringLiteral("write \"<<\",") + expression + QStringLiteral(",\">>\",!"));
        const qsizetype from = out.indexOf(QStringLiteral("<<"));
        const qsizetype to = out.indexOf(QStringLiteral(">>"), from);
        return from < 0 || to < 0 ? QStringLiteral("?") + out : out.mid(from + 2, to - from - 2);
    }

    // The lines whmr-server call prints for the procedure and its parameters (see its help).
    QStringList Call(const QString& rpc, const QStringList& params) const
    {
        QProcess call;
        call.start(TLocalServer::DefaultProgram(),
                   QStringList{QStringLiteral("call"), FDir, rpc} + params);
        call.waitForFinished(120000);
        QString out = QString::fromUtf8(call.readAllStandardOutput());
        if (out.endsWith(QLatin1Char('\n')))
            out.chop(1);
        return out.split(QLatin1Char('\n'));
    }

    // Process ids of the report jobs running on this database: job processes that have their
    // job (named so once they do), not the one each connection keeps waiting for the next.
    QList<qint64> JobProcesses() const
    {
        QList<qint64> jobs;
        for (const qint64 pid : ProcessesOf("job")) {
            QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
            if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "whmr-job")
                jobs.push_back(pid);
        }
        return jobs;
    }
    // Process ids of the servers serving it, listeners and connections.
    QList<qint64> ServeProcesses() const { return ProcessesOf("serve"); }

    // Process ids of the whmr-server commands working on this database.
    QList<qint64> ProcessesOf(const QByteArray& command) const
    {
        QList<qint64> pids;
        const QByteArray dir = QFile::encodeName(FDir);
        const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
        for (const QString& entry : entries) {
            bool ok = false;
            const qint64 pid = entry.toLongLong(&ok);
            if (!ok)
                continue;
            QFile f(QStringLiteral("/proc/%1/cmdline").arg(entry));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QList<QByteArray> argv = f.readAll().split('\0');
            if (argv.size() >= 3 && argv[1] == command && argv[2] == dir)
                pids.push_back(pid);
        }
        return pids;
    }

    // True once no job process runs and no job data is left, within timeoutMs.
    bool JobsGone(int timeoutMs = 20000) const
    {
        return QTest::qWaitFor([this] { return JobProcesses().isEmpty(); }, timeoutMs) &&
               QTest::qWaitFor([this] { return JobData() == QStringLiteral("0"); }, timeoutMs);
    }
    QString JobData() const { return Eval(QStringLiteral("$data(^ZEMOWHJ)")); }

    TLocalServer Local;

private:
    // The ctest run's template of that many patients, empty when there is none.
    static QString TemplateOf(int patients)
    {
        const QString root = qEnvironmentVariable("WHMR_E2E_TEMPLATES");
        if (root.isEmpty())
            return {};
        const QString dir = QDir(root).absoluteFilePath(QStringLiteral("p%1").arg(patients));
        return QFile::exists(dir + QStringLiteral("/ready")) ? dir : QString();
    }

    // The template's data file in a database of its own: restore makes the global directory
    // name the copy's files and starts the copy's own journal. Nothing opens the template
    // itself, so suites copy it side by side.
    bool CopyTemplate(const QString& templ, QString* error)
    {
        QProcess restore;
        restore.setProcessChannelMode(QProcess::MergedChannels);
        restore.start(TLocalServer::DefaultProgram(), {QStringLiteral("restore"), templ, FDir});
        if (!restore.waitForFinished(120000) || restore.exitStatus() != QProcess::NormalExit ||
            restore.exitCode() != 0) {
            *error = QStringLiteral("cannot copy the template %1: %2")
                         .arg(templ, QString::fromUtf8(restore.readAll()));
            return false;
        }
        return true;
    }

    QTemporaryDir Temp;
    QString FDir;
};

// One server per suite (of Patients patients, the database prepared with Prepare()), one
// connected session per test, filled into the host objects with the fake messages.
template <int Patients> class E2eSuite : public HostFixture
{
protected:
    static void SetUpTestSuite()
    {
        Server = std::make_unique<TE2eServer>();
        if (!Server->Open(Patients, &SuiteError, Prepare))
            Server.reset();
    }
    static void TearDownTestSuite()
    {
        Server.reset();
        Prepare.clear(); // the next suite of the same size in this program prepares its own
    }

    void SetUp() override
    {
        HostFixture::SetUp();
        ASSERT_TRUE(Server) << SuiteError.toStdString();
        QString error;
        ASSERT_TRUE(Server->Local.Connect(Broker, &error)) << error.toStdString();
        QString ignored;
        Broker.Login({}, {}, {}, &ignored);
        mqHost().Session = &Broker;
    }

    void TearDown() override
    {
        Broker.Disconnect();
        if (Server) {
            EXPECT_TRUE(Server->JobsGone()) << "job processes or job data left behind";
        }
        HostFixture::TearDown();
    }

    QStringList ErrorBoxes() const { return Messages.TextsOf(FakeMessages::TKind::Error); }

    // A synchronous call, so that everything the server sent before its answer has been read,
    // then the event loop until what that queued is delivered.
    void DrainSession()
    {
        ASSERT_FALSE(Broker.CallRPCList(kRpcListrpts, {}).isEmpty());
        QTest::qWait(50);
    }

    static inline std::unique_ptr<TE2eServer> Server;
    static inline QString SuiteError;
    static inline QString Prepare;
    TBrokerSession Broker;
};

#include "frmMain.h"
#include "mqListBox.h"
#include "mqReportView.h"
#include "mqWHealthMR1.h"

#include <QApplication>
#include <QPushButton>

// The application's main window on the session, with the controls a user reaches.
class TViewer final
{
    Q_DISABLE_COPY_MOVE(TViewer)

public:
    explicit TViewer(TBrokerSession& session)
        : FOwned(std::make_unique<TfrmMain>(session)), Window(FOwned.get())
    {
        Window->resize(900, 600);
        Window->show();
        Control = qobject_cast<TmqWomensHealthMRX*>(Window->Control());
    }
    // A window someone else owns.
    explicit TViewer(TfrmMain& window)
        : Window(&window), Control(qobject_cast<TmqWomensHealthMRX*>(window.Control()))
    {
    }

    template <typename T> T* Child(const char* name) const
    {
        T* child = Window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    TmqListBox* List() const { return Child<TmqListBox>("lbReportTypes"); }
    TmqReportView* Pane() const { return Child<TmqReportView>("rptText"); }
    QPushButton* Button(const char* name) const { return Child<QPushButton>(name); }

    // The line of the report type with that number, -1 when it is not listed.
    int LineOf(int reportType) const
    {
        const TmqListBox* list = List();
        for (int i = 0; i < list->Count(); ++i)
            if (list->GetIEN(i) == reportType)
                return i;
        return -1;
    }

    // Clicks line i as a user does.
    void Select(int i) const
    {
        TmqListBox* list = List();
        list->scrollToItem(list->item(i));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(i)).center());
    }

    // Waits, pumping the event loop, until line i holds an arrived report.
    bool WaitForReport(int i, int timeoutMs = 60000) const
    {
        return QTest::qWaitFor(
            [&] { return Control->Record(i) && (Control->Record(i)->Flags & rfHasReport); },
            timeoutMs);
    }

    // The font styles line i is painted with, read through the list's draw hook.
    TFontStyles PaintedStyles(int i) const
    {
        TmqListBox* list = List();
        QFont painted;
        bool seen = false;
        const auto c = QObject::connect(list, &TmqListBox::OnBeforeDraw,
                                        [&](int index, const QRect&, QStyle::State, QFont& font) {
                                            if (index == i) {
                                                painted = font;
                                                seen = true;
                                            }
                                        });
        list->grab();
        QObject::disconnect(c);
        EXPECT_TRUE(seen) << "line " << i << " was not painted";
        return static_cast<TFontStyles>((painted.bold() ? 1u << fsBold : 0u) |
                                        (painted.italic() ? 1u << fsItalic : 0u) |
                                        (painted.underline() ? 1u << fsUnderLine : 0u) |
                                        (painted.strikeOut() ? 1u << fsStrikeOut : 0u));
    }

private:
    std::unique_ptr<TfrmMain> FOwned;

public:
    TfrmMain* Window;
    TmqWomensHealthMRX* Control = nullptr;
};

inline constexpr TFontStyles kBold = 1u << fsBold;
inline constexpr TFontStyles kBoldItalic = (1u << fsBold) | (1u << fsItalic);

// A report without its run date line, which names the minute it was made.
inline QStringList WithoutRunDate(QStringList lines)
{
    lines.removeIf([](const QString& line) { return line.contains(QStringLiteral("Run date:")); });
    return lines;
}

#include <map>

// Passes every call on to the session and counts it by procedure name; keeps the parameters
// of each call and the handles of the jobs cancelled.
class TCountingSession final : public IHostSession
{
    Q_DISABLE_COPY_MOVE(TCountingSession)

public:
    explicit TCountingSession(IHostSession& inner) : FInner(inner) {}

    QString CallRPCStr(const QString& name, const TParamList& params) override
    {
        Note(name, params);
        return FInner.CallRPCStr(name, params);
    }
    bool CallRPCBool(const QString& name, const TParamList& params) override
    {
        Note(name, params);
        return FInner.CallRPCBool(name, params);
    }
    QStringList& CallRPCList(const QString& name, const TParamList& params,
                             QStringList* dest) override
    {
        Note(name, params);
        QStringList& lines = FInner.CallRPCList(name, params, dest);
        Replies[name].push_back(lines);
        return lines;
    }
    int CallRPCAsync(const QString& name, const TParamList& params,
                     IHostSessionEvents* sink) override
    {
        Note(name, params);
        const int handle = FInner.CallRPCAsync(name, params, sink);
        Started.push_back(handle);
        return handle;
    }
    void CancelRPCAsync(int handle) override
    {
        Cancelled.push_back(handle);
        FInner.CancelRPCAsync(handle);
    }

    int CountOf(const QString& name) const
    {
        const auto it = Params.find(name);
        return it == Params.end() ? 0 : static_cast<int>(it->second.size());
    }

    std::map<QString, std::vector<TParamList>> Params;
    std::map<QString, std::vector<QStringList>> Replies;
    std::vector<int> Started;
    std::vector<int> Cancelled;

private:
    void Note(const QString& name, const TParamList& params) { Params[name].push_back(params); }

    IHostSession& FInner;
};

// The criteria capture text of the procedures and communities panel, as it writes it.
inline QStringList Criteria1Lines(const QString& begin, const QString& end,
                                  const QString& ages = QStringLiteral("1"),
                                  const QStringList& procedures = {"ALL^All Procedures"},
                                  const QStringList& communities = {"ALL^All Communities"})
{
    return QStringList{QStringLiteral("[mqDateRangeDlg^T^BWBEGDT:BWENDDT]"),
                       begin + u'^' + end,
                       QString(),
                       QStringLiteral("[edAgeRange^E^BWAGRG]"),
                       ages,
                       QString(),
                       QStringLiteral("[lbProcedures^L^BWARR]")} +
           procedures + QStringList{QString(), QStringLiteral("[lbCommunities^L^BWCC]")} +
           communities + QStringList{QString()};
}

#include "ShellApp.h"

#include <QMessageBox>
#include <QTimer>

#include <deque>
#include <functional>

// Runs the whole application on the suite's database, as whmr --data DIR does, with the
// suite's server stopped meanwhile (the application starts its own). drive acts on the main
// window once it shows; the application is then quit from its menu. Returns the exit code;
// boxes collects the texts of the message boxes it showed (each closed at once, as nobody
// would answer it, or a question answered Yes or No from answers, in turn).
inline int RunApplication(TE2eServer& server, const std::function<void(TfrmMain&)>& drive,
                          QStringList* boxes, std::deque<bool> answers = {})
{
    server.Local.Stop();
    QTimer boxCloser;
    boxCloser.setInterval(100);
    QObject::connect(&boxCloser, &QTimer::timeout, [boxes, &answers] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            *boxes << box->text();
            QAbstractButton* yes = box->button(QMessageBox::Yes);
            if (yes && !answers.empty()) {
                (answers.front() ? yes : box->button(QMessageBox::No))->click();
                answers.pop_front();
            } else {
                box->reject();
            }
        }
    });
    boxCloser.start();
    // Events may be handled while the application starts: the drive waits for the window.
    QTimer driver;
    driver.setInterval(50);
    QObject::connect(&driver, &QTimer::timeout, [&driver, &drive] {
        TfrmMain* window = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* main = qobject_cast<TfrmMain*>(w); main && main->isVisible())
                window = main;
        if (!window)
            return;
        driver.stop();
        drive(*window);
        window->findChild<QAction*>(QStringLiteral("acQuit"))->trigger();
    });
    driver.start();
    TShellOptions options;
    options.DataDir = server.Dir();
    const int code = RunShell(options);
    boxCloser.stop();
    EXPECT_TRUE(server.ServeProcesses().isEmpty()) << "the application's server still runs";
    EXPECT_TRUE(server.JobsGone()) << "the application left a job or its data behind";
    // The suite's server takes the database back for the tests after this one.
    QString error;
    EXPECT_TRUE(server.Start(&error)) << error.toStdString();
    return code;
}
