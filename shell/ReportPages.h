#pragma once

// A report laid out on printed pages, and the painter of those pages, shared by the printer,
// the preview and PDF files.
//
// Every line equal to the page-break marker ends a page and is not printed; a section longer
// than a page goes on over as many pages as it needs. The font is fixed-pitch, as large as
// kMaxPoints and shrunk so that the widest line fits the page width, down to kMinPoints; a
// report wider than that goes landscape, and beyond that its long lines go on in continuation
// rows marked at their start, so no character is ever dropped. Each page has "Page n of m" in
// its footer.
//
// Layout and painting work in units of 1/720 inch from the top left of the page's paint
// rectangle (the page less its margins); a painter on any device is scaled to them.

#include "mqCommaText.h"

#include <QByteArray>
#include <QFont>
#include <QPageLayout>
#include <QString>

#include <functional>
#include <vector>

class QIODevice;
class QPainter;
class QPagedPaintDevice;

class TReportPages final
{
public:
    static constexpr qreal kMaxPoints = 10;
    static constexpr qreal kMinPoints = 6;
    static constexpr int kUnitsPerInch = 720;
    // Continuation rows begin with this mark.
    static constexpr QStringView kContinuation = u"\u00bb ";

    // Lays out the report on pages of layout; the orientation may change to landscape. The
    // report is held as a cheap copy (its bytes are shared, not copied), so the pages stay
    // valid whatever becomes of the caller's report.
    TReportPages(TReportText report, QByteArrayView pageBreak, const QPageLayout& layout);

    // The page layout to print with: the one given, in the orientation chosen.
    const QPageLayout& PageLayout() const { return FLayout; }
    int PageCount() const { return static_cast<int>(FPages.size()); }
    qreal FontPoints() const { return FPoints; }
    // Characters in a row and rows on a page.
    int Columns() const { return FColumns; }
    int RowsPerPage() const { return FRows; }
    // True when some line is wider than a row and goes on in continuation rows.
    bool Wraps() const { return FWraps; }
    // The first line of page i.
    int FirstLine(int page) const;

    // Paints page i (from 0) with painter, whose coordinates are the layout's units from the
    // top left of the paint rectangle.
    void PaintPage(QPainter& painter, int page) const;
    // Scales painter on device to the layout's units.
    static void ScaleToUnits(QPainter& painter, const QPagedPaintDevice& device);

    // A line as it is printed: tabs expanded to stops of 8, control characters as blanks.
    static QString PrintedLine(QByteArrayView utf8);

private:
    struct TPageStart
    {
        int Line = 0;
        int Row = 0; // the first continuation row of Line on the page
    };

    bool IsBreak(int line) const;
    int ColumnsOf(int line) const;
    int RowsOf(int columns) const;
    void Paginate();

    TReportText FReport;
    QByteArray FBreak;
    QPageLayout FLayout;
    QFont FFont;
    qreal FPoints = kMaxPoints;
    qreal FLineHeight = 1;
    qreal FAscent = 1;
    int FColumns = 1;
    int FRows = 1;
    bool FWraps = false;
    std::vector<TPageStart> FPages;
};

// Pages of A4, or US Letter where the locale measures in inches, with margins of half an inch.
QPageLayout DefaultPageLayout();

// Told of the pages done as they are printed (done, total); returns false to stop.
using TPageProgress = std::function<bool(int done, int total)>;

// Writes the report's pages as a PDF file; a file of that name is replaced only once the
// whole document is written. False with the reason in error; true also when progress stopped
// it, leaving any old file as it was.
bool SaveReportPdf(const TReportText& report, const QString& pageBreak, const QString& fileName,
                   QString* error, const TPageProgress& progress = {});

// Writes pages first to last (1-based, clipped to the report's pages; 0 and 0 for all) of the
// report laid out on layout as a PDF document into device. False when the document could not
// be started or progress stopped it (*stopped then tells which).
bool WriteReportPdf(QIODevice& device, const TReportText& report, const QString& pageBreak,
                    const QPageLayout& layout, int first, int last, bool* stopped,
                    const TPageProgress& progress = {});
