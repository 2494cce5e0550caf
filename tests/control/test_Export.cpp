/*
 * Drives the control's print, preview, PDF and spreadsheet export commands and checks what reaches
 * the host's services and the disk. The fixture hooks a recording printer and a recording
 * spreadsheet into the shared mqHost(), and canned answers take the place of the save dialogs. A
 * report travels from the fake session into its type's record and the pane, and from there to a
 * print job or to a text file that the spreadsheet is then told to open. One table test calls
 * AppendExportLine directly, without a control, and the last test runs the control's own save
 * dialog.
 */
#include "ControlFixture.h"
#include "mqReportExport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <sys/resource.h>

namespace {

// Turns each of the three service calls into a TJob and hands it to Record, so one Code decides
// the outcome of printing, previewing and saving alike.
class FakePrinter final : public IHostPrintService
{
public:
    // The service methods fill this by position, so a field moved or inserted here has to be moved
    // in their braces too.
    struct TJob
    {
        QString Kind;
        QStringList Lines; // as received
        QVariantList Args;
        QString PageBreak;
        QString FileName;
    };
    int PrintText(const TReportText& report, const QVariant& a2, const QVariant& a3,
                  const QVariant& a4, const QString& pageBreak, QString* error) override
    {
        return Record({"print", report.Lines(), {a2, a3, a4}, pageBreak, {}}, error);
    }
    int PreviewText(const TReportText& report, const QString& pageBreak, QString* error) override
    {
        return Record({"preview", report.Lines(), {}, pageBreak, {}}, error);
    }
    int SaveTextAsPdf(const TReportText& report, const QString& pageBreak, const QString& fileName,
                      QString* error) override
    {
        return Record({"pdf", report.Lines(), {}, pageBreak, fileName}, error);
    }
    // The job is stored before Code is looked at, so a failed call counts in Jobs as well. On
    // success the caller's error text is left untouched.
    int Record(TJob job, QString* error)
    {
        Jobs.push_back(std::move(job));
        if (Code != 0 && error)
            *error = "printer on fire";
        return Code;
    }
    std::vector<TJob> Jobs;
    // Zero means success; another value is returned to the control as it is, along with the error
    // text.
    int Code = 0;
};

// Counts attempts, not successes: Connect adds to Connects even when Reachable is false, so a
// count of 0 proves that the control never tried.
class FakeSheet final : public IHostSpreadsheet
{
public:
    bool Connect(QString* error) override
    {
        ++Connects;
        if (!Reachable && error)
            *error = "no spreadsheet";
        return Reachable;
    }
    bool OpenDelimitedText(const QString& fileName, QString*) override
    {
        Opened.append(fileName);
        return true;
    }
    void Disconnect() override { ++Disconnects; }
    int Connects = 0;
    int Disconnects = 0;
    bool Reachable = true;
    QStringList Opened;
};

// The marker for a file that can't be opened keeps a missing file apart from an empty one in a
// failed comparison.
QByteArray ReadFile(const QString& name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

class ExportTest : public ControlFixture
{
protected:
    // The host gets plain pointers to members of this fixture. The base TearDown destroys the
    // control while both fakes still exist, which matters because the control calls Disconnect on
    // its way out.
    void SetUp() override
    {
        ControlFixture::SetUp();
        mqHost().PrintService = &Printer;
        mqHost().Spreadsheet = &Sheet;
    }

    // Answers the save dialog with a fixed name and keeps the proposed one for the test to check.
    // An empty name stands for a cancelled dialog. The answer stays in place for later exports
    // until it is replaced.
    void SaveAs(const QString& name)
    {
        Control->SetSaveDialogRunner([this, name](const QString& proposed) {
            Proposed = proposed;
            return name;
        });
    }

    // The order matters: the retrieve command acts on the selected line, and the JobHandle that
    // Complete needs is read from the record after the request has been made.
    void ShowReport(int line, const QStringList& lines)
    {
        Select(line);
        Control->acRetrieveReportExecute();
        Session.Complete(Control->Record(line)->JobHandle, lines);
    }

    FakePrinter Printer;
    FakeSheet Sheet;
    QTemporaryDir Dir;
    QString Proposed;
};

TEST_F(ExportTest, PrintsThePaneTextWithPageBreaksUnchanged)
{
    Make();
    Select(1); // no report yet: its state text is printed
    Control->pmReportPopup();
    Action("mnuPrintReport")->trigger();
    ASSERT_EQ(Printer.Jobs.size(), 1u);
    EXPECT_EQ(Printer.Jobs[0].Lines,
              QStringList({"A request for report generation has not been made..."}));
    EXPECT_EQ(Printer.Jobs[0].PageBreak, "**PAGE BREAK**");
    // The three extra print arguments must arrive as invalid variants, meaning that the control
    // passes no values of its own in them.
    for (const QVariant& arg : Printer.Jobs[0].Args)
        EXPECT_FALSE(arg.isValid());

    // The empty line after the last page break is part of the report: five lines go in and five
    // must reach the printer.
    ShowReport(0, {"page 1", "**PAGE BREAK**", "page 2", "**PAGE BREAK**", ""});
    Control->acPrintReportExecute();
    ASSERT_EQ(Printer.Jobs.size(), 2u);
    EXPECT_EQ(Printer.Jobs[1].Lines,
              QStringList({"page 1", "**PAGE BREAK**", "page 2", "**PAGE BREAK**", ""}));
    EXPECT_TRUE(Messages.Boxes().empty());
}

TEST_F(ExportTest, PrintFailureIsShownAndChangesNothing)
{
    Make();
    ShowReport(0, {"R"});
    Printer.Code = 5;
    Control->acPrintReportExecute();
    EXPECT_EQ(Messages.TextsOf(FakeMessages::TKind::Error), QStringList({"printer on fire"}));
    EXPECT_EQ(Pane()->Lines(), QStringList({"R"}));
    // An exact comparison, so a failed print may neither drop the report flag nor add another one.
    EXPECT_EQ(Control->Record(0)->Flags, rfHasReport);
}

TEST_F(ExportTest, ExportSavesUnderTheChosenNameAndOpensIt)
{
    Make();
    ShowReport(0, {"a,b\tc", "\"x, y\",z", "ü"});
    const QString name = Dir.filePath("report"); // no extension is added
    QFile old(name);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(200, 'o')); // a longer file is replaced, not overwritten in place
    old.close();
    SaveAs(name);
    Action("mnuExportExcel")->trigger();
    // Each line ends in CR LF, the last one too, and the text is UTF-8. The result is 7 + 10 + 4 =
    // 21 bytes, so writing over the 200 old bytes in place would leave 179 of them behind.
    EXPECT_EQ(ReadFile(name), QByteArray("a,b\tc\r\n\"x, y\",z\r\n\xc3\xbc\r\n"));
    EXPECT_EQ(Sheet.Opened, QStringList({name}));
    // The folder listing shows both that no extension was added and that no temporary file stayed
    // behind.
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files), QStringList({"report"}));

    SaveAs(Dir.filePath("second.txt"));
    Control->acExportExcelExecute();
    EXPECT_EQ(Sheet.Opened.size(), 2);
    EXPECT_TRUE(Messages.Boxes().empty());

    Control.reset(); // disconnects without quitting
    // Two exports, yet a single disconnect when the control goes away.
    EXPECT_EQ(Sheet.Disconnects, 1);
}

// Walks through the export in the order in which it can stop: the dialog, the file, then the
// connection. Connects shows how far each attempt came.
TEST_F(ExportTest, ExportFailures)
{
    Make();
    Select(0);
    SaveAs(QString()); // cancelled
    Control->acExportExcelExecute();
    EXPECT_EQ(Sheet.Connects, 0);
    EXPECT_TRUE(Messages.Boxes().empty());

    SaveAs(Dir.filePath("no/such/dir/file.txt")); // cannot be written: the sheet is not started
    Control->acExportExcelExecute();
    EXPECT_EQ(Messages.TextsOf(FakeMessages::TKind::Error).size(), 1);
    EXPECT_EQ(Sheet.Connects, 0);

    // Without this the error of the unwritable path would still be in the list, and the comparison
    // below expects exactly one text.
    Messages.Clear();
    Sheet.Reachable = false; // the file stays on disk
    SaveAs(Dir.filePath("kept.txt"));
    Control->acExportExcelExecute();
    EXPECT_EQ(Messages.TextsOf(FakeMessages::TKind::Error), QStringList({"no spreadsheet"}));
    EXPECT_TRUE(QFile::exists(Dir.filePath("kept.txt")));
    EXPECT_EQ(Pane()->Lines(),
              QStringList({"A request for report generation has not been made..."}));

    Control.reset(); // never connected: nothing to disconnect
    EXPECT_EQ(Sheet.Disconnects, 0);
}

// A cell is rewritten when it holds a line break or starts with a quote that doesn't properly
// enclose it; it is then wrapped in quotes and its inner quotes are doubled. In "a"b,c the first
// cell has text after its closing quote, so it becomes """a""b" while c stays as it is. An
// unmatched leading quote doesn't swallow the separator: "open,b is still two cells.
TEST(ExportLineTest, CellsThatWouldChangeRowsAreQuotedAndNothingElse)
{
    struct TCase
    {
        const char* Name;
        QByteArray Line;
        QByteArray Written;
    };
    const TCase cases[] = {
        {"plain cells", "a,b\tc", "a,b\tc"},
        {"properly quoted", "\"x, y\",z", "\"x, y\",z"},
        {"quoted with doubled quotes", "\"q\"\"d\",e", "\"q\"\"d\",e"},
        {"quoted holding CR LF", "\"a\r\nb\",c", "\"a\r\nb\",c"},
        {"quote inside a cell", "mid\"quote,z", "mid\"quote,z"},
        {"empty line", "", ""},
        {"separator at the end", "a,", "a,"},
        {"CR LF in a cell", "x,a\r\nb,y", "x,\"a\r\nb\",y"},
        {"LF alone", "a\nb", "\"a\nb\""},
        {"unmatched leading quote", "\"open,b", "\"\"\"open\",b"},
        {"lone quote", "\"", "\"\"\"\""},
        {"closed quote followed by text", "\"a\"b,c", "\"\"\"a\"\"b\",c"},
        {"non-ASCII kept", "\xc3\xbc,\"\xc3\xa9", "\xc3\xbc,\"\"\"\xc3\xa9\""},
    };
    for (const TCase& c : cases) {
        // A new buffer for each case, because the function appends. It adds no line end itself, as
        // the expected values show.
        QByteArray out;
        AppendExportLine(out, c.Line);
        EXPECT_EQ(out, c.Written) << c.Name;
    }
}

TEST_F(ExportTest, ProposesTheReportNameInTheLastFolderUsed)
{
    // Set before Make, since the control asks for its report types when it is created. The first
    // name holds characters that are replaced by underscores, and the second has nothing usable
    // left, so "Report" takes its place.
    Session.SetLines(kRpcListrpts, {"1^Pap/Smear: Due?^x^y^0^noCriteria", "2^..^x^y^0^noCriteria"});
    // Settings stored by an earlier test must not steer the proposed folder.
    QSettings().clear();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QDir(documents).removeRecursively(); // no documents folder: the home folder
    Make();
    Select(0);
    EXPECT_EQ(Control->ProposedFileName(""), QDir::home().filePath("Pap_Smear_ Due_"));
    // Created after the control has already made a proposal, so this also shows that the folder is
    // looked up anew each time.
    QDir().mkpath(documents);
    SaveAs(Dir.filePath("chosen"));
    Control->acExportExcelExecute();
    EXPECT_EQ(QFileInfo(Proposed).fileName(), "Pap_Smear_ Due_");
    EXPECT_EQ(QFileInfo(Proposed).absolutePath(), documents);

    Select(1); // a name of dots only; the folder of the last export
    Control->acExportExcelExecute();
    EXPECT_EQ(Proposed, QDir(Dir.path()).filePath("Report"));
    EXPECT_EQ(Control->ProposedFileName(".pdf"), QDir(Dir.path()).filePath("Report.pdf"));
}

TEST_F(ExportTest, FailedWriteLeavesTheOldFileAndStartsNoSpreadsheet)
{
    Make();
    QStringList lines;
    // Each line takes at least 52 bytes with its CR LF, so 2000 lines come to more than 100,000
    // bytes, far beyond the limit of 16,384.
    for (int i = 0; i < 2000; ++i)
        lines << QString("line %1 of a report too big for the file size limit").arg(i);
    ShowReport(0, lines);
    const QString name = Dir.filePath("old.txt");
    QFile old(name);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("the old export\r\n");
    old.close();

    // Writes beyond 16 KiB fail, for root too.
    struct rlimit saved = {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process. Ignored, it lets the write fail with an error that
    // the control can report.
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Lowering the soft limit alone leaves the hard limit as it was, so the old value can be put
    // back afterwards.
    small.rlim_cur = 16384;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    SaveAs(name);
    Control->acExportExcelExecute();
    // Put back before the checks, so that neither their output nor the second export below runs
    // under the limit.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(ReadFile(name), QByteArray("the old export\r\n"));
    EXPECT_EQ(Messages.TextsOf(FakeMessages::TKind::Error).size(), 1);
    EXPECT_EQ(Sheet.Connects, 0);
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files), QStringList({"old.txt"})); // no leftovers

    Messages.Clear();
    Control->acExportExcelExecute(); // and without the limit it is replaced
    EXPECT_TRUE(ReadFile(name).startsWith("line 0 of"));
    EXPECT_TRUE(Messages.Boxes().empty());
}

TEST_F(ExportTest, PreviewAndPdfGoToThePrintServiceWithThePaneLines)
{
    Make();
    ShowReport(0, {"p1", "**PAGE BREAK**", "p2"});
    Control->acPrintPreviewExecute();
    // The PDF command has a dialog runner of its own; the one set by SaveAs plays no part here.
    Control->SetPdfDialogRunner([this](const QString& proposed) {
        Proposed = proposed;
        return Dir.filePath("out.pdf");
    });
    Control->acSaveReportPdfExecute();
    ASSERT_EQ(Printer.Jobs.size(), 2u);
    EXPECT_EQ(Printer.Jobs[0].Kind, "preview");
    EXPECT_EQ(Printer.Jobs[1].Kind, "pdf");
    EXPECT_EQ(Printer.Jobs[1].FileName, Dir.filePath("out.pdf"));
    // The proposal is built from the report type's name with the extension added, unlike the
    // spreadsheet export, which proposes none.
    EXPECT_TRUE(Proposed.endsWith("Pap Smear Due.pdf")) << Proposed.toStdString();
    for (const auto& job : Printer.Jobs) {
        EXPECT_EQ(job.Lines, QStringList({"p1", "**PAGE BREAK**", "p2"}));
        EXPECT_EQ(job.PageBreak, "**PAGE BREAK**");
    }
    Printer.Code = 4;
    Control->acSaveReportPdfExecute();
    EXPECT_EQ(Messages.TextsOf(FakeMessages::TKind::Error), QStringList({"printer on fire"}));
}

// The PDF of a run without a window: the type's record, wherever the selection is, through
// the print service; every failure comes back as a reason and no box is shown.
TEST_F(ExportTest, UnattendedPdfWritesTheTypesRecordAndGivesFailuresBack)
{
    Make();
    ShowReport(0, {"p1", "**PAGE BREAK**", "p2"});
    // Moves the pane to a type without a report, so text taken from the pane instead of record 0
    // would show up in the job.
    Select(2);
    ImqWomensHealthMRXReports& reports = *Control;
    QString error;
    ASSERT_TRUE(reports.SaveReportPdf(0, Dir.filePath("run.pdf"), &error)) << error.toStdString();
    ASSERT_EQ(Printer.Jobs.size(), 1u);
    EXPECT_EQ(Printer.Jobs[0].Kind, "pdf");
    EXPECT_EQ(Printer.Jobs[0].Lines, QStringList({"p1", "**PAGE BREAK**", "p2"}));
    EXPECT_EQ(Printer.Jobs[0].PageBreak, "**PAGE BREAK**");
    EXPECT_EQ(Printer.Jobs[0].FileName, Dir.filePath("run.pdf"));

    Printer.Code = 4;
    EXPECT_FALSE(reports.SaveReportPdf(0, Dir.filePath("run.pdf"), &error));
    EXPECT_EQ(error, "printer on fire");
    // The index counts from 0 and the message from 1, so 7 is reported as type 8; the fixture has
    // indexes 0 to 2. The printer is still set to fail, but the reason given must be the index.
    EXPECT_FALSE(reports.SaveReportPdf(7, Dir.filePath("run.pdf"), &error));
    EXPECT_TRUE(error.contains("no report type 8")) << error.toStdString();
    mqHost().PrintService = nullptr;
    EXPECT_FALSE(reports.SaveReportPdf(0, Dir.filePath("run.pdf"), &error));
    EXPECT_TRUE(error.contains("No print service")) << error.toStdString();
    EXPECT_TRUE(Messages.Texts().isEmpty()) << Messages.Texts().join('|').toStdString();
}

TEST_F(ExportTest, FileCommandsAreEnabledExactlyWhileAReportTypeIsSelected)
{
    Make();
    const QList<QAction*> commands = Control->FileActions();
    ASSERT_EQ(commands.size(), 4);
    for (QAction* a : commands)
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    Select(1);
    for (QAction* a : commands)
        EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
    // Changing the index in code is not a click, so the popup handler is run to bring the commands
    // up to date with the empty selection.
    List()->SetItemIndex(-1);
    Control->pmReportPopup();
    for (QAction* a : commands)
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
}

TEST_F(ExportTest, ExportingOverAnExistingFileAsksFirst)
{
    Make();
    ShowReport(0, {"new"});
    const QString name = Dir.filePath("existing.txt");
    QFile old(name);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    // The control's own save dialog: the existing name is confirmed before it is taken; the
    // user says no and then cancels.
    QString asked;
    // The export call below blocks in the modal dialog, so this is queued beforehand and runs
    // inside the dialog's event loop.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        // Queued before accept is called, because accept in turn blocks in the confirmation box.
        // This step then runs inside the box's loop, answers No, and queues the cancel for when
        // the dialog has control again.
        QTimer::singleShot(0, [&, dialog] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                asked = box->text();
                box->button(QMessageBox::No)->click();
            }
            QTimer::singleShot(0, dialog, &QDialog::reject);
        });
        dialog->selectFile(name);
        // Called by name because accept is protected in QFileDialog.
        QMetaObject::invokeMethod(dialog, "accept"); // as the Save button does
    });
    Control->acExportExcelExecute();
    EXPECT_TRUE(asked.contains("existing.txt")) << asked.toStdString();
    EXPECT_EQ(ReadFile(name), QByteArray("old"));
    // The refusal and the cancel must end the export before the spreadsheet is contacted, with the
    // old contents still in the file.
    EXPECT_EQ(Sheet.Connects, 0);
}
