// Printing through a real print queue: a scheduler of the test's own (CupsScheduler.h) with
// queues that write the job's PDF into a file, a report printed from the window through its
// print dialog and from whmr report --print, and the PDF each queue wrote read back with
// pdfinfo and pdftotext. A queue that refuses jobs or does not exist fails with its reason and
// loses nothing; a stopped queue holds the job and says so.

#include "CupsScheduler.h"
#include "E2eFixture.h"
#include "ShellPrintService.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QPrintDialog>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

namespace {

const QString kWindowQueue = QStringLiteral("WindowQ");
const QString kStoppedQueue = QStringLiteral("StoppedQ");
const QString kRejectingQueue = QStringLiteral("RejectingQ");
const QString kCommandQueue = QStringLiteral("CommandQ");
const QString kStoppedCommandQueue = QStringLiteral("StoppedCommandQ");

// Report type 2 (procedures by community) over two years: about twenty pages, with breaks.
constexpr int kReportType = 2;
const QString kCriteria = QStringLiteral("[mqDateRangeDlg^T^BWBEGDT:BWENDDT]\r\n3250101^3261218\r\n"
                                         "\r\n[edAgeRange^E^BWAGRG]\r\n\r\n"
                                         "[lbProcedures^L^BWARR]\r\nALL^All Procedures\r\n\r\n"
                                         "[lbCommunities^L^BWCC]\r\nALL^All Communities\r\n\r\n");
const QString kBreak = QStringLiteral("**PAGE BREAK**");

QString Output(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

int PdfPages(const QString& file)
{
    static const QRegularExpression pages(QStringLiteral("^Pages:\\s+(\\d+)"),
                                          QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = pages.match(Output("pdfinfo", {file}));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QString PdfText(const QString& file)
{
    return Output("pdftotext", {"-layout", file, "-"});
}

// What a printed report must show: a page at least for each section between its page
// breaks, every page's footer, its own lines, and no marker.
void ExpectPrinted(const QString& file, const QStringList& reportLines)
{
    const int pages = PdfPages(file);
    ASSERT_GE(reportLines.count(kBreak), 1) << "the report is too short to show its pages";
    EXPECT_GE(pages, reportLines.count(kBreak) + 1) << file.toStdString();
    const QString text = PdfText(file);
    for (int page = 1; page <= pages; ++page)
        EXPECT_TRUE(text.contains(QStringLiteral("Page %1 of %2").arg(page).arg(pages))) << page;
    EXPECT_FALSE(text.contains(kBreak));
    int shown = 0;
    for (const QString& line : reportLines) {
        const QString words = line.simplified();
        if (words.size() < 8 || words.contains(QStringLiteral("Run date")))
            continue;
        EXPECT_TRUE(text.simplified().contains(words)) << words.toStdString();
        if (++shown == 6)
            break;
    }
    EXPECT_EQ(shown, 6) << "too few lines to compare";
}

// The test's messages, noting whether a progress box was still open over the window when an
// information box came (it would show behind the box, stuck at its last figure).
class TProgressWatch final : public IHostMessages
{
public:
    TProgressWatch(IHostMessages& inner, QWidget& window) : FInner(inner), FWindow(window) {}
    void ShowInfo(const QString& text) override
    {
        ProgressOpen = ProgressOpen || !FWindow.findChildren<QProgressDialog*>().isEmpty();
        FInner.ShowInfo(text);
    }
    void ShowError(const QString& text) override { FInner.ShowError(text); }
    bool ConfirmYesNo(const QString& text) override { return FInner.ConfirmYesNo(text); }
    bool ConfirmOKCancel(const QString& text) override { return FInner.ConfirmOKCancel(text); }
    bool ProgressOpen = false;

private:
    IHostMessages& FInner;
    QWidget& FWindow;
};

class E2eCupsPrintingTest : public E2eSuite<300>
{
protected:
    static void SetUpTestSuite()
    {
        E2eSuite<300>::SetUpTestSuite();
        if (TCupsScheduler::Program().isEmpty()) {
            SchedulerError = QStringLiteral("cupsd is not installed (scripts/bootstrap installs "
                                            "cups-daemon): printing through a queue is not "
                                            "tested");
            return;
        }
        Cups = std::make_unique<TCupsScheduler>();
        bool ok = Cups->Start(&SchedulerError);
        for (const QString& queue :
             {kWindowQueue, kStoppedQueue, kRejectingQueue, kCommandQueue, kStoppedCommandQueue})
            ok = ok && Cups->AddQueue(queue);
        ok = ok && Cups->Run("cupsdisable", {"-r", "out of paper", kStoppedQueue}) == 0 &&
             Cups->Run("cupsdisable", {"-r", "out of paper", kStoppedCommandQueue}) == 0 &&
             Cups->Run("cupsreject", {"-r", "paper jam", kRejectingQueue}) == 0;
        if (!ok) {
            SchedulerError = QStringLiteral("the scheduler or its queues could not be set up: ") +
                             SchedulerError + Cups->Log().right(3000);
            Cups.reset();
        }
    }
    static void TearDownTestSuite()
    {
        Cups.reset();
        E2eSuite<300>::TearDownTestSuite();
    }

    void SetUp() override
    {
        if (!Cups && TCupsScheduler::Program().isEmpty())
            GTEST_SKIP() << SchedulerError.toStdString();
        E2eSuite<300>::SetUp();
        ASSERT_TRUE(Cups) << SchedulerError.toStdString();
        mqHost().PrintService = &PrintService;
    }

    // Retrieves the report in the window; its lines.
    QStringList Retrieve(TViewer& viewer) const
    {
        const int line = viewer.LineOf(kReportType);
        EXPECT_GE(line, 0);
        QString error;
        EXPECT_TRUE(viewer.Control->SetCriteriaText(line, kCriteria, &error))
            << error.toStdString();
        viewer.Select(line);
        QTest::mouseClick(viewer.Button("btnRetrieve"), Qt::LeftButton);
        EXPECT_TRUE(viewer.WaitForReport(line));
        return viewer.Pane()->Report().Lines();
    }

    // "Print Report" from the window, answering the print dialog as a user does: choose queue
    // in its list of printers and press Print. The names the list offered go to listed.
    void PrintFromWindow(TViewer& viewer, const QString& queue, QStringList* listed) const
    {
        bool answered = false;
        QTimer poll;
        poll.setInterval(50);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
            if (!dialog || answered)
                return;
            answered = true;
            for (QComboBox* box : dialog->findChildren<QComboBox*>()) {
                const int at = box->findText(queue);
                if (at < 0)
                    continue;
                for (int i = 0; i < box->count(); ++i)
                    listed->push_back(box->itemText(i));
                box->setCurrentIndex(at);
            }
            auto* buttons = dialog->findChild<QDialogButtonBox*>();
            QPushButton* ok = buttons ? buttons->button(QDialogButtonBox::Ok) : nullptr;
            if (ok)
                ok->click();
            else
                dialog->reject();
        });
        poll.start();
        auto* print = viewer.Control->findChild<QAction*>(QStringLiteral("acPrintReport"));
        ASSERT_NE(print, nullptr);
        print->trigger();
        EXPECT_TRUE(answered) << "no print dialog was shown";
    }

    struct TRun
    {
        int Code = -1;
        QString Err;
    };
    // whmr report without a display, against this suite's database and scheduler (or the
    // scheduler at server).
    TRun Whmr(const QStringList& arguments, const QString& server = {}) const
    {
        QProcess whmr;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("CUPS_SERVER"), server.isEmpty() ? Cups->Socket() : server);
        whmr.setProcessEnvironment(env);
        const QString criteria = Temp.filePath(QStringLiteral("report.criteria"));
        QFile file(criteria);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(kCriteria.toUtf8()) > 0);
        file.close();
        whmr.start(QCoreApplication::applicationDirPath() + QStringLiteral("/whmr"),
                   QStringList{"report", QString::number(kReportType), "--data", Server->Dir(),
                               "--criteria", criteria} +
                       arguments);
        TRun run;
        if (!whmr.waitForFinished(180000))
            return run;
        run.Code = whmr.exitStatus() == QProcess::NormalExit ? whmr.exitCode() : -1;
        run.Err = QString::fromUtf8(whmr.readAllStandardError());
        return run;
    }

    static inline std::unique_ptr<TCupsScheduler> Cups;
    static inline QString SchedulerError;
    TShellPrintService PrintService;
    QTemporaryDir Temp;
};

} // namespace

TEST_F(E2eCupsPrintingTest, TheWindowPrintsOnTheQueueChosenInThePrintDialog)
{
    TViewer viewer(Broker);
    const QStringList report = Retrieve(viewer);
    QStringList listed;
    PrintFromWindow(viewer, kWindowQueue, &listed);
    for (const QString& queue : {kWindowQueue, kStoppedQueue, kRejectingQueue, kCommandQueue})
        EXPECT_TRUE(listed.contains(queue))
            << queue.toStdString() << " not in " << listed.join(", ").toStdString();
    ASSERT_TRUE(Cups->WaitForOutput(kWindowQueue)) << Cups->Log().right(3000).toStdString();
    ExpectPrinted(Cups->Output(kWindowQueue), report);
    EXPECT_TRUE(ErrorBoxes().isEmpty()) << ErrorBoxes().join('\n').toStdString();
    EXPECT_TRUE(Messages.TextsOf(FakeMessages::TKind::Info).isEmpty());
}

// A stopped queue takes the job and holds it: the window says it is queued, and the report
// prints once the queue is started again.
TEST_F(E2eCupsPrintingTest, AJobOnAStoppedPrinterIsQueuedAndPrintsWhenItIsStarted)
{
    TViewer viewer(Broker);
    const QStringList report = Retrieve(viewer);
    TProgressWatch watch(Messages, *viewer.Window);
    mqHost().Messages = &watch;
    QStringList listed;
    PrintFromWindow(viewer, kStoppedQueue, &listed);
    mqHost().Messages = &Messages;
    EXPECT_FALSE(watch.ProgressOpen) << "the progress box was left open behind the message";
    const QStringList infos = Messages.TextsOf(FakeMessages::TKind::Info);
    ASSERT_EQ(infos.size(), 1) << infos.join('\n').toStdString();
    EXPECT_TRUE(infos[0].contains(QStringLiteral("queued"))) << infos[0].toStdString();
    EXPECT_TRUE(infos[0].contains(QStringLiteral("out of paper"))) << infos[0].toStdString();
    EXPECT_TRUE(ErrorBoxes().isEmpty()) << ErrorBoxes().join('\n').toStdString();
    EXPECT_EQ(Cups->ActiveJobs(kStoppedQueue), 1);
    EXPECT_EQ(QFileInfo(Cups->Output(kStoppedQueue)).size(), 0);

    ASSERT_EQ(Cups->Run("cupsenable", {kStoppedQueue}), 0);
    ASSERT_TRUE(Cups->WaitForOutput(kStoppedQueue)) << Cups->Log().right(3000).toStdString();
    ExpectPrinted(Cups->Output(kStoppedQueue), report);
}

// A queue that rejects jobs: the window tells why and keeps the report to print elsewhere.
TEST_F(E2eCupsPrintingTest, APrinterThatRejectsJobsIsToldAndTheReportStays)
{
    TViewer viewer(Broker);
    const QStringList report = Retrieve(viewer);
    QStringList listed;
    PrintFromWindow(viewer, kRejectingQueue, &listed);
    const QStringList errors = ErrorBoxes();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("not accepting jobs (paper jam)")))
        << errors[0].toStdString();
    EXPECT_EQ(Cups->ActiveJobs(kRejectingQueue), 0);
    EXPECT_EQ(viewer.Pane()->Report().Lines(), report);
}

// whmr report --print: printed after every file is written; a printer that cannot take the
// job fails the command with its reason and the files stay; a stopped one queues it.
TEST_F(E2eCupsPrintingTest, WhmrReportPrintsWithoutAWindow)
{
    const struct
    {
        QString Queue;
        int Code;
        QString Says;
        int Queued;          // jobs left waiting on the queue
        QString Server = {}; // another scheduler than the test's
    } cases[] = {
        {kCommandQueue, 0, QStringLiteral("sent to the printer CommandQ as job"), 0},
        {kStoppedCommandQueue, 0, QStringLiteral("is stopped (out of paper): the report is queued"),
         1},
        {kRejectingQueue, 1,
         QStringLiteral("not printed: The printer RejectingQ is not accepting "
                        "jobs (paper jam)"),
         0},
        {QStringLiteral("NoSuchQ"), 1,
         QStringLiteral("not printed: There is no printer NoSuchQ on the print system"), 0},
        {kCommandQueue, 1,
         QStringLiteral("not printed: The print system (/nonexistent/cups.sock) "
                        "cannot be reached"),
         0, QStringLiteral("/nonexistent/cups.sock")},
    };
    for (const auto& c : cases) {
        const QString name = c.Queue + (c.Server.isEmpty() ? QString() : QStringLiteral("-away"));
        const QString text = Temp.filePath(name + QStringLiteral(".txt"));
        const QString pdf = Temp.filePath(name + QStringLiteral(".pdf"));
        const TRun run = Whmr({"--text", text, "--pdf", pdf, "--print", c.Queue}, c.Server);
        EXPECT_EQ(run.Code, c.Code) << c.Queue.toStdString() << "\n" << run.Err.toStdString();
        EXPECT_TRUE(run.Err.contains(c.Says)) << run.Err.toStdString();
        // Nothing asked for is lost.
        EXPECT_GT(QFileInfo(text).size(), 0) << c.Queue.toStdString();
        EXPECT_GT(PdfPages(pdf), 0) << c.Queue.toStdString();
        if (c.Queue != QLatin1String("NoSuchQ")) {
            EXPECT_EQ(Cups->ActiveJobs(c.Queue), c.Queued) << c.Queue.toStdString();
        }
        if (c.Code == 0 && c.Queued == 0 && c.Server.isEmpty()) {
            ASSERT_TRUE(Cups->WaitForOutput(c.Queue)) << Cups->Log().right(3000).toStdString();
            QFile written(text);
            ASSERT_TRUE(written.open(QIODevice::ReadOnly));
            ExpectPrinted(Cups->Output(c.Queue), QString::fromUtf8(written.readAll()).split('\n'));
            EXPECT_EQ(PdfPages(Cups->Output(c.Queue)), PdfPages(pdf));
        }
    }
}
