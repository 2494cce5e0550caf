// Printing, preview, find and export over a report held in its line buffer, each beside a
// baseline run in the same process on the same text:
//
// - PDF with exact page breaks (pages per second) beside QTextDocument::print of the same text,
//   which breaks pages where they fall and prints the marker lines;
// - the preview of the report to its first page on screen;
// - finding a text that is absent and one on the last line, with and without case, beside
//   memmem over the same bytes;
// - writing the export file beside one write of the same bytes.
//
//   bench_print [--document-lines N] [--only pdf|preview|find|export] [LINES ...]
//
// LINES are the report sizes printed (default 100000 1000000); QTextDocument prints those up
// to 100000 lines unless --document-lines says otherwise.

#include "PrintPreviewView.h"
#include "ReportPages.h"
#include "ShellPrintService.h"
#include "frmPrintPreview.h"
#include "mqReportConstants.h"
#include "mqReportExport.h"
#include "mqReportFind.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPageLayout>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

const QString& kBreak = kPageBreak;

// A report as the server makes them: 60-line pages, headings, rows about 90 columns wide.
TReportText MakeReport(int lines)
{
    TReportText report;
    report.Reserve(qsizetype(lines) * 96, lines);
    for (int i = 0; i < lines; ++i) {
        if (i % 61 == 60) {
            report.AppendLine(kBreak.toUtf8());
            continue;
        }
        char line[128];
        const int n = snprintf(line, sizeof line,
                               "%8d  DEMO,PATIENT %-8d  PAP SMEAR            12/%02d/2026  "
                               "COMMUNITY %-5d  %6.2f",
                               i + 1, i, i % 28 + 1, i % 500, (i % 1000) / 7.0);
        report.AppendLine(QByteArrayView(line, n));
    }
    report.AppendLine("LAST LINE marker-zq81");
    return report;
}

double Seconds(const std::function<void()>& run)
{
    QElapsedTimer timer;
    timer.start();
    run();
    return timer.nsecsElapsed() / 1e9;
}

double Best(int repeats, const std::function<void()>& run)
{
    double best = 1e9;
    for (int i = 0; i < repeats; ++i)
        best = std::min(best, Seconds(run));
    return best;
}

int PdfPages(const QString& file)
{
    // Counts page objects; enough for a figure.
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    return static_cast<int>(f.readAll().count("/Type /Page\n"));
}

void Print(int lines, int documentLines, const QString& dir)
{
    const TReportText report = MakeReport(lines);
    const QString ours = dir + "/ours.pdf";
    int pages = 0;
    const double t = Seconds([&] {
        QString error;
        SaveReportPdf(report, kBreak, ours, &error);
        pages = TReportPages(report, kBreak.toUtf8(), DefaultPageLayout()).PageCount();
    });
    printf("PDF, %d lines: %d pages (%d in the file) in %.2f s, %.0f pages/s\n", lines, pages,
           PdfPages(ours), t, pages / t);
    if (lines > documentLines) {
        printf("  QTextDocument::print of %d lines: not run (--document-lines)\n", lines);
        return;
    }
    const QString theirs = dir + "/document.pdf";
    int docPages = 0;
    const double d = Seconds([&] {
        QTextDocument document;
        document.setDefaultFont(QFont(QStringLiteral("DejaVu Sans Mono"), 7));
        document.setPlainText(report.Text(u"\n"));
        QPdfWriter writer(theirs);
        writer.setPageLayout(DefaultPageLayout());
        document.print(&writer);
    });
    docPages = PdfPages(theirs);
    printf("  QTextDocument::print: %d pages in %.2f s, %.0f pages/s; ours %.1fx the pages per "
           "second\n",
           docPages, d, docPages / d, (pages / t) / (docPages / d));
}

void Preview(int lines)
{
    const TReportText report = MakeReport(lines);
    TShellPrintService service;
    double shown = 0;
    int pages = 0;
    int painted = 0;
    shown = Seconds([&] {
        TfrmPrintPreview preview(report, kBreak, service);
        preview.resize(760, 900);
        preview.show();
        auto* view = preview.findChild<TPrintPreviewView*>(QStringLiteral("pvPages"));
        view->grab(); // the first page painted
        pages = preview.Pages().PageCount();
        painted = view->PaintedPages();
    });
    printf("Preview, %d lines (%d pages): first page shown in %.3f s (%d pages painted)\n", lines,
           pages, shown, painted);
}

void Find(int lines)
{
    const TReportText report = MakeReport(lines);
    const QByteArrayView bytes = report.Buffer();
    for (const char* text : {"absent-text-qq", "marker-zq81"}) {
        const double base = Best(5, [&] {
            const void* volatile p = memmem(bytes.data(), bytes.size(), text, strlen(text));
            (void)p;
        });
        for (bool matchCase : {true, false}) {
            size_t found = 0;
            const TReportFind find(QString::fromLatin1(text), matchCase);
            const double t = Best(5, [&] { found = find.FindAll(report, 1000).size(); });
            printf("Find \"%s\" in %d lines, %s: %.1f ms (%zu found) vs memmem %.1f ms: %.2fx\n",
                   text, lines, matchCase ? "case matters" : "any case", t * 1e3, found, base * 1e3,
                   t / base);
        }
    }
}

void Export(int lines, const QString& dir)
{
    const TReportText report = MakeReport(lines);
    const QString ours = dir + "/export.txt";
    const QString raw = dir + "/raw.txt";
    const QByteArray bytes = report.Utf8Text();
    // The export replaces its file safely (a new file, flushed to disk, renamed over the old):
    // the baseline does the same with the whole text in one write.
    double tOurs = 1e9;
    double tRaw = 1e9;
    double tPlain = 1e9;
    for (int i = 0; i < 3; ++i) {
        tRaw = std::min(tRaw, Seconds([&] {
                            QSaveFile f(raw);
                            f.open(QIODevice::WriteOnly);
                            f.write(bytes);
                            f.commit();
                        }));
        tOurs = std::min(tOurs, Seconds([&] {
                             QString error;
                             WriteReportExport(report, ours, &error);
                         }));
        tPlain = std::min(tPlain, Seconds([&] {
                              QFile f(raw);
                              f.open(QIODevice::WriteOnly | QIODevice::Truncate);
                              f.write(bytes);
                          }));
    }
    printf("Export, %d lines (%.0f MB): %.1f ms vs one safe write of the same bytes %.1f ms: "
           "%.2fx (a plain write without flushing to disk: %.1f ms)\n",
           lines, bytes.size() / 1e6, tOurs * 1e3, tRaw * 1e3, tOurs / tRaw, tPlain * 1e3);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int documentLines = 100000;
    const qsizetype at = args.indexOf(QStringLiteral("--document-lines"));
    if (at >= 0 && at + 1 < args.size()) {
        documentLines = args[at + 1].toInt();
        args.remove(at, 2);
    }
    // --only pdf|preview|find|export runs one kind of case.
    QString only;
    const qsizetype o = args.indexOf(QStringLiteral("--only"));
    if (o >= 0 && o + 1 < args.size()) {
        only = args[o + 1];
        args.remove(o, 2);
    }
    auto runs = [&](const char* kind) { return only.isEmpty() || only == QLatin1String(kind); };
    QList<int> sizes;
    for (const QString& a : args)
        sizes << a.toInt();
    if (sizes.isEmpty())
        sizes = {100000, 1000000};
    const QString dir = QDir::temp().filePath(QStringLiteral("bench_print-%1").arg(getpid()));
    QDir().mkpath(dir);
    if (runs("pdf"))
        for (int lines : sizes)
            Print(lines, documentLines, dir);
    if (runs("preview"))
        Preview(1000000);
    if (runs("find"))
        Find(1000000);
    if (runs("export"))
        for (int lines : {1000000, 4000000})
            Export(lines, dir);
    QDir(dir).removeRecursively();
    return 0;
}
