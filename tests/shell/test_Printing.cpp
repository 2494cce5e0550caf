// Printed pages: page breaks, fonts and orientation, the footer, PDF files, the print service
// and the preview. PDF files are read back with pdfinfo and pdftotext.

#include "HostFixture.h"
#include "PrintPreviewView.h"
#include "ReportPages.h"
#include "ShellPrintService.h"
#include "frmPrintPreview.h"

#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Stands as a line of its own in the reports below. SaveReportPdf, the print service and the
// preview take it as a QString, TReportPages as UTF-8.
const QString kBreak = QStringLiteral("**PAGE BREAK**");

// Each line is handed over as UTF-8, which is what lets the test with "Ünïcode stays" find its
// text again in the PDF.
TReportText Report(const QStringList& lines)
{
    TReportText report;
    for (const QString& line : lines)
        report.AppendLine(line.toUtf8());
    return report;
}

// Counts from 1, so Numbered("row", 3) gives "row 1", "row 2" and "row 3". The list comes back by
// value, and callers append markers and further lines to it with <<.
QStringList Numbered(const QString& prefix, int n)
{
    QStringList lines;
    for (int i = 1; i <= n; ++i)
        lines << QStringLiteral("%1 %2").arg(prefix).arg(i);
    return lines;
}

// Blocks for at most 60 seconds and returns standard output only. A program that cannot be started
// gives an empty string, which the callers then read as "nothing found".
QString Run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Gives -1 when pdfinfo prints no "Pages:" line, as for a file that does not exist, so a
// comparison with an expected count fails instead of passing by accident.
int PdfPages(const QString& file)
{
    const QString info = Run("pdfinfo", {file});
    for (const QString& line : info.split('\n'))
        if (line.startsWith("Pages:"))
            return line.mid(6).trimmed().toInt();
    return -1;
}

// The "-" makes pdftotext write to standard output, where Run picks it up. The default -layout
// keeps the look of the page; tests that need the text without padding pass -raw instead.
QString PdfText(const QString& file, const QStringList& options = {"-layout"})
{
    return Run("pdftotext", options + QStringList{file, "-"});
}

// Compares width with height. Output without a "Page size:" line gives false too, so a check for
// portrait means something only beside another check that the file is readable, such as its page
// count.
bool PdfLandscape(const QString& file)
{
    const QString info = Run("pdfinfo", {file});
    for (const QString& line : info.split('\n'))
        if (line.startsWith("Page size:")) {
            // After the label the line reads like "595 x 842 pts (A4)", so parts[0] is the width,
            // parts[1] the "x" and parts[2] the height; 595 > 842 is false, a portrait page.
            const QStringList parts = line.mid(10).simplified().split(' ');
            return parts.size() >= 3 && parts[0].toDouble() > parts[2].toDouble();
        }
    return false;
}

class PrintingTest : public HostFixture
{
protected:
    QString Pdf(const QString& name) const { return Dir.filePath(name); }
    // GoogleTest builds a new fixture for each test, so every test starts with an empty directory
    // of its own, and it is removed with the fixture.
    QTemporaryDir Dir;
};

} // namespace

TEST_F(PrintingTest, ThreeSectionsMakeThreePagesWithEveryLineAndNoMarker)
{
    QStringList lines = {"first section"};
    // 122 dashes and the ten characters of the tag. A line cut off at the right margin would lose
    // the tag, so finding it in the PDF shows that the full width was printed.
    const QString wide = QString(122, '-') + "END-OF-132"; // 132 columns, ending in a tag
    lines << wide << kBreak << "second section"
          << "Ünïcode stays" << kBreak << "third section"
          << "last line";
    const QString file = Pdf("three.pdf");
    QString error;
    ASSERT_TRUE(SaveReportPdf(Report(lines), kBreak, file, &error)) << error.toStdString();
    EXPECT_EQ(PdfPages(file), 3);
    const QString text = PdfText(file);
    EXPECT_FALSE(text.contains("PAGE BREAK"));
    EXPECT_TRUE(text.contains("END-OF-132"));
    EXPECT_TRUE(text.contains("Ünïcode stays"));
    // Every line, in order, and each page's footer.
    qsizetype at = 0;
    for (const QString& line :
         QStringList{"first section", "END-OF-132", "Page 1 of 3", "second section", "Page 2 of 3",
                     "third section", "last line", "Page 3 of 3"}) {
        // Searching from the last hit checks the order as well: a text that stands only before
        // that point is not found and fails the test.
        const qsizetype found = text.indexOf(line, at);
        EXPECT_GE(found, 0) << line.toStdString();
        // A miss is -1, so the maximum keeps the old position and the remaining texts are still
        // checked from there.
        at = std::max(at, found);
    }
    EXPECT_FALSE(PdfLandscape(file));
}

TEST_F(PrintingTest, LongSectionsGoOnOverAsManyPagesAsTheyNeed)
{
    // Laid out here only to learn the numbers; the PDF saved further down from the same lines must
    // come to the same page count.
    const TReportPages pages(Report(Numbered("row", 150) << kBreak << "next"), kBreak.toUtf8(),
                             DefaultPageLayout());
    const int perPage = pages.RowsPerPage();
    ASSERT_GT(perPage, 20);
    // Fewer than 150 rows to a page means the first section needs at least two pages, so page
    // index 1 below still belongs to it.
    ASSERT_LT(perPage, 150);
    // Rounds up, then adds one page for "next". With 60 rows to a page that is (150 + 59) / 60 =
    // 3, plus 1, so 4 pages.
    const int expected = (150 + perPage - 1) / perPage + 1;
    EXPECT_EQ(pages.PageCount(), expected);
    EXPECT_EQ(pages.FirstLine(1), perPage); // the second page goes on where the first stopped

    const QString file = Pdf("long.pdf");
    QString error;
    ASSERT_TRUE(
        SaveReportPdf(Report(Numbered("row", 150) << kBreak << "next"), kBreak, file, &error));
    EXPECT_EQ(PdfPages(file), expected);
    const QString text = PdfText(file, {"-raw"});
    // The line break in the searched text keeps "row 1" from being satisfied by "row 10" or "row
    // 150".
    for (int i = 1; i <= 150; ++i)
        EXPECT_TRUE(text.contains(QStringLiteral("row %1\n").arg(i))) << i;
}

TEST_F(PrintingTest, FontAndOrientationFollowTheWidestLine)
{
    struct TCase
    {
        const char* Name;
        int Columns;
        bool Landscape;
        bool Wraps;
    };
    // The font may only move between kMinPoints and kMaxPoints, so wider text first shrinks, then
    // turns the page, and wraps when even that is not enough. Each row of the table stands for one
    // of these stages.
    const TCase cases[] = {
        {"narrow: largest font", 40, false, false},
        {"132 columns: shrunk, portrait", 132, false, false},
        {"180 columns: landscape", 180, true, false},
        {"400 columns: landscape, wrapped", 400, true, true},
    };
    for (const TCase& c : cases) {
        const TReportPages pages(Report({QString(c.Columns, 'x')}), kBreak.toUtf8(),
                                 DefaultPageLayout());
        EXPECT_EQ(pages.PageLayout().orientation() == QPageLayout::Landscape, c.Landscape)
            << c.Name;
        EXPECT_EQ(pages.Wraps(), c.Wraps) << c.Name;
        EXPECT_GE(pages.FontPoints(), TReportPages::kMinPoints) << c.Name;
        EXPECT_LE(pages.FontPoints(), TReportPages::kMaxPoints) << c.Name;
        // Columns() has to hold the whole line only when it is not wrapped; a wrapped line is
        // spread over several rows.
        if (!c.Wraps) {
            EXPECT_GE(pages.Columns(), c.Columns) << c.Name;
        }
    }
}

TEST_F(PrintingTest, WrappedLinesLoseNoCharacter)
{
    // 26 blocks of ten, each a letter repeated: every character is accounted for.
    QString line;
    for (char c = 'a'; c <= 'z'; ++c)
        line += QString(10, QChar(c)) + "|";
    // 26 blocks of eleven characters make 286, doubled to 572, which is well past the 400 columns
    // that already wrap in the test above.
    line = line.repeated(2); // 572 columns
    const QString file = Pdf("wide.pdf");
    QString error;
    ASSERT_TRUE(SaveReportPdf(Report({"before", line, "after"}), kBreak, file, &error));
    EXPECT_TRUE(PdfLandscape(file));
    QString text = PdfText(file, {"-raw"});
    // Wrapping adds continuation marks and line breaks. With both taken out the original line must
    // come back unbroken between its neighbours, so a lost, repeated or misplaced character shows.
    text.remove(TReportPages::kContinuation.toString()).remove('\n');
    EXPECT_TRUE(text.contains("before" + line + "after")) << text.toStdString();
}

TEST_F(PrintingTest, EmptyReportAndEmptySections)
{
    // A report without lines still has one page, not none.
    EXPECT_EQ(TReportPages(Report({}), kBreak.toUtf8(), DefaultPageLayout()).PageCount(), 1);
    // A marker at the end or two in a row make no empty page.
    EXPECT_EQ(TReportPages(Report({"a", kBreak, kBreak, "b", kBreak}), kBreak.toUtf8(),
                           DefaultPageLayout())
                  .PageCount(),
              2);
}

TEST_F(PrintingTest, PdfStoppedHalfwayLeavesTheOldFile)
{
    const QString file = Pdf("kept.pdf");
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    QString error;
    int asked = 0;
    // Stopping is the caller's choice and no error, so the result is true. The callback is asked
    // with done at 0, 1 and 2 and refuses at 2, hence three calls.
    EXPECT_TRUE(SaveReportPdf(Report({"a", kBreak, "b", kBreak, "c"}), kBreak, file, &error,
                              [&](int done, int total) {
                                  ++asked;
                                  EXPECT_EQ(total, 3);
                                  return done < 2;
                              }));
    EXPECT_EQ(asked, 3);
    QFile kept(file);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "old");
}

TEST_F(PrintingTest, PdfThatCannotBeWrittenIsAnErrorNamingIt)
{
    QString error;
    EXPECT_FALSE(SaveReportPdf(Report({"x"}), kBreak, Dir.filePath("no/such/dir/x.pdf"), &error));
    EXPECT_TRUE(error.contains("no/such/dir")) << error.toStdString();
}

TEST_F(PrintingTest, PrintServicePrintsCancelsAndFails)
{
    TShellPrintService service;
    const TReportText report = Report({"one", kBreak, "two"});
    QString target;
    bool accept = true;
    // Takes the place of the print dialog and sends the output to a PDF file. It holds target and
    // accept by reference, so changing them between calls is enough to script the next answer.
    service.SetPrintDialogRunner([&](QPrinter& printer, QWidget*) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(target);
        return accept;
    });
    QString error;
    target = Pdf("printed.pdf");
    EXPECT_EQ(service.PrintText(report, {}, {}, {}, kBreak, &error), 0);
    EXPECT_EQ(PdfPages(target), 2);

    accept = false; // cancelled: no failure, nothing printed
    target = Pdf("cancelled.pdf");
    EXPECT_EQ(service.PrintText(report, {}, {}, {}, kBreak, &error), 0);
    EXPECT_FALSE(QFile::exists(target));

    accept = true; // a printer that cannot start gives a code and the reason
    target = Dir.filePath("no/such/dir/x.pdf");
    // Emptied first, so that the text checked below can only come from this call.
    error.clear();
    EXPECT_NE(service.PrintText(report, {}, {}, {}, kBreak, &error), 0);
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(PrintingTest, PreviewDrawsOnlyThePagesInSight)
{
    TShellPrintService service;
    QStringList lines;
    // Each section is ten rows and a marker, and the last marker opens no page, so 2000 sections
    // make 2000 pages.
    for (int s = 0; s < 2000; ++s)
        lines << Numbered(QStringLiteral("s%1 row").arg(s), 10) << kBreak;
    TReportText report = Report(lines);
    TfrmPrintPreview preview(report, kBreak, service);
    report.Clear(); // the preview keeps its own lines
    preview.resize(700, 900);
    preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    auto* view = preview.findChild<TPrintPreviewView*>("pvPages");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(preview.Pages().PageCount(), 2000);
    // Grabbing renders the view at once, so the count of painted pages can be read without waiting
    // for a paint event.
    view->grab();
    EXPECT_GT(view->PaintedPages(), 0);
    EXPECT_LT(view->PaintedPages(), 10);
    auto* page = preview.findChild<QSpinBox*>("edPage");
    // The box counts pages from 1 and the view from 0, so 1500 becomes 1499 here, and page 10 of
    // the view shows as 11 below. Both directions must stay in step.
    page->setValue(1500); // going to a page shows it
    EXPECT_EQ(view->CurrentPage(), 1499);
    view->ShowPage(10);
    EXPECT_EQ(page->value(), 11);
}

namespace {

// Stands in for the print service behind the preview's buttons: records what it was handed
// and answers a scripted code and reason.
class TRecordingPrinter final : public IPreviewPrinter
{
public:
    int PrintReport(const TReportText& report, const QString& pageBreak, QWidget* parent,
                    QString* error) override
    {
        return Record(QStringLiteral("print"), report, pageBreak, parent, error);
    }
    int SaveReportAsPdf(const TReportText& report, const QString& pageBreak, QWidget* parent,
                        QString* error) override
    {
        return Record(QStringLiteral("pdf"), report, pageBreak, parent, error);
    }

    QStringList Calls;
    QStringList Lines;
    QString PageBreak;
    QWidget* Parent = nullptr;
    int Code = 0;
    QString Reason;

private:
    // Both overrides end here, told apart by the name they pass. The reason is written whatever
    // the code is, so error must not be null.
    int Record(const QString& call, const TReportText& report, const QString& pageBreak,
               QWidget* parent, QString* error)
    {
        Calls << call;
        Lines = report.Lines();
        PageBreak = pageBreak;
        Parent = parent;
        *error = Reason;
        return Code;
    }
};

} // namespace

TEST_F(PrintingTest, PreviewButtonsHandTheirReportToThePrinterAndShowItsFailures)
{
    struct TCase
    {
        const char* Button;
        const char* Call;
        int Code;
        const char* Reason;
    };
    const TCase cases[] = {
        {"btnPrint", "print", 0, ""},
        {"btnPrint", "print", 3, "Printing on lp failed."},
        {"btnSavePdf", "pdf", 0, ""},
        {"btnSavePdf", "pdf", 1, "The file x.pdf could not be written."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Button) + " " + std::to_string(c.Code));
        // Messages belongs to the fixture and outlives the loop's printer and preview, so without
        // this an error from one case would count in the next.
        Messages.Clear();
        TRecordingPrinter printer;
        printer.Code = c.Code;
        printer.Reason = QString::fromLatin1(c.Reason);
        TReportText report = Report({"one", kBreak, "two"});
        TfrmPrintPreview preview(report, kBreak, printer);
        report.Clear(); // the preview hands on its own lines
        auto* button = preview.findChild<QPushButton*>(QString::fromLatin1(c.Button));
        ASSERT_NE(button, nullptr);
        button->click();
        EXPECT_EQ(printer.Calls, QStringList{QString::fromLatin1(c.Call)});
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ(printer.Lines, (QStringList{"one", kBreak, "two"}));
        EXPECT_EQ(printer.PageBreak, kBreak);
        EXPECT_EQ(printer.Parent, &preview);
        const QStringList errors = Messages.TextsOf(FakeMessages::TKind::Error);
        if (c.Code == 0)
            EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
        else
            EXPECT_EQ(errors, QStringList{QString::fromLatin1(c.Reason)});
    }
}

TEST_F(PrintingTest, PreviewSavesAsPdfThroughThePrintServiceOrNothingWhenCancelled)
{
    TShellPrintService service;
    QString name;
    QWidget* asked = nullptr;
    // Answers for the file dialog with whatever name holds at the time of the click; an empty name
    // stands for a cancelled dialog.
    service.SetFileDialogRunner([&](QWidget* parent) {
        asked = parent;
        return name;
    });
    TfrmPrintPreview preview(Report({"one", kBreak, "two"}), kBreak, service);
    auto* save = preview.findChild<QPushButton*>("btnSavePdf");
    ASSERT_NE(save, nullptr);

    name = Pdf("saved.pdf");
    save->click();
    EXPECT_EQ(asked, &preview);
    EXPECT_EQ(PdfPages(name), 2);

    name.clear(); // the file dialog cancelled: nothing written, no error
    save->click();
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files), QStringList{"saved.pdf"});

    name = Dir.filePath("no/such/dir/x.pdf"); // a file that cannot be written is shown
    save->click();
    // Covers all three clicks, so exactly one error also shows that the saved and the cancelled
    // one raised none.
    const QStringList errors = Messages.TextsOf(FakeMessages::TKind::Error);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains("no/such/dir")) << errors[0].toStdString();
}
