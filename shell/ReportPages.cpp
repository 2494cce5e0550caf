/*
 * Turns a text report into printed pages and writes them as PDF. The constructor measures the
 * widest line, settles orientation, font size, columns and rows in that order, then records where
 * each page starts; painting later walks from one recorded start to the next. Layout and painting
 * must agree on how a line splits into rows, so both go through PrintedLine and RowsOf. The PDF
 * functions build the pages, scale a painter to the layout's units and paint page by page, asking
 * the progress callback before each.
 */
#include "ReportPages.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kTabColumns = 8;
// 720 / 72 = 10 units to a point, so the sizes of 6 to 10 points become fonts of 60 to 100 pixels.
constexpr qreal kUnitsPerPoint = TReportPages::kUnitsPerInch / 72.0;

// Code points in text; a surrogate pair is one.
int CodePoints(QStringView text)
{
    int n = 0;
    for (QChar c : text)
        if (!c.isLowSurrogate())
            ++n;
    return n;
}

// The offset in text after skipping columns code points from from.
qsizetype SkipColumns(QStringView text, qsizetype from, int columns)
{
    // from must lie on a code point boundary. Both halves of a surrogate pair are stepped over
    // together, so a cut made here never splits a character; a text that is too short gives its
    // size.
    qsizetype i = from;
    while (i < text.size() && columns > 0) {
        ++i;
        if (i < text.size() && text[i].isLowSurrogate())
            ++i;
        --columns;
    }
    return i;
}

// The family reports are shown in: Courier New where it is installed, otherwise the first
// fixed-pitch family found.
QFont ReportFamily()
{
    for (const char* family : {"Courier New", "DejaVu Sans Mono", "Liberation Mono",
                               "Noto Sans Mono", "Courier"})
        if (QFontDatabase::hasFamily(QLatin1String(family)) &&
            QFontDatabase::isFixedPitch(QLatin1String(family)))
            return QFont(QLatin1String(family));
    return QFontDatabase::systemFont(QFontDatabase::FixedFont);
}

// The pixel size is in layout units, so metrics taken from this font are in those units too.
// Hinting and kerning are off because they could make the advance differ from the plain multiple
// that the column arithmetic relies on.
QFont PrintFont(int pixels)
{
    QFont font = ReportFamily();
    font.setStyleHint(QFont::TypeWriter);
    font.setPixelSize(std::max(1, pixels));
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(false);
    return font;
}

qreal Advance(const QFont& font)
{
    return QFontMetricsF(font).horizontalAdvance(QLatin1Char('0'));
}

// The largest font (in units) at most max at which columns characters fit width; 0 when not
// even min fits.
int FittingPixels(qreal width, int columns, int min, int max)
{
    // The advance measured at 100 pixels gives a first estimate, and the loop then corrects it
    // with real metrics. With an advance of 0.6 per pixel, 100 columns in 5230 units give 5230 /
    // 60, so 87 pixels.
    const qreal perPixel = Advance(PrintFont(100)) / 100;
    int pixels = std::min(max, static_cast<int>(width / (columns * perPixel)));
    while (pixels >= min && Advance(PrintFont(pixels)) * columns > width)
        --pixels;
    return pixels >= min ? pixels : 0;
}

QRectF PaintRectUnits(const QPageLayout& layout)
{
    const QRectF r = layout.paintRect(QPageLayout::Point);
    return {0, 0, r.width() * kUnitsPerPoint, r.height() * kUnitsPerPoint};
}

} // namespace

TReportPages::TReportPages(TReportText report, QByteArrayView pageBreak, const QPageLayout& layout)
    : FReport(std::move(report)), FBreak(pageBreak.toByteArray()), FLayout(layout)
{
    // Starting at 1 keeps the division in FittingPixels away from zero for a report that is empty
    // or has only blank lines.
    int widest = 1;
    for (int i = 0; i < FReport.LineCount(); ++i)
        if (!IsBreak(i))
            widest = std::max(widest, ColumnsOf(i));
    const int min = static_cast<int>(kMinPoints * kUnitsPerPoint);
    const int max = static_cast<int>(kMaxPoints * kUnitsPerPoint);
    int pixels = FittingPixels(PaintRectUnits(FLayout).width(), widest, min, max);
    // Only a portrait layout is turned. A landscape layout whose lines do not fit goes straight to
    // wrapping at the smallest size.
    if (pixels == 0 && FLayout.orientation() == QPageLayout::Portrait) {
        QPageLayout landscape = FLayout;
        landscape.setOrientation(QPageLayout::Landscape);
        pixels = FittingPixels(PaintRectUnits(landscape).width(), widest, min, max);
        // Too wide even so: landscape at the smallest size, the long lines wrapped.
        FLayout = landscape;
    }
    FWraps = pixels == 0;
    FFont = PrintFont(FWraps ? min : pixels);
    FPoints = FFont.pixelSize() / kUnitsPerPoint;
    const QFontMetricsF metrics(FFont);
    FLineHeight = metrics.lineSpacing();
    FAscent = metrics.ascent();
    const QRectF page = PaintRectUnits(FLayout);
    // The floor of 8 columns leaves room for text after the two-character continuation mark;
    // without it RowsOf could divide by zero on a very narrow page.
    FColumns = std::max(8, static_cast<int>(page.width() / Advance(FFont)));
    // The font was chosen so that the widest line fits, but the truncated division above may come
    // out one column short.
    if (!FWraps)
        FColumns = std::max(FColumns, widest);
    // Two rows at the foot hold the page number.
    FRows = std::max(1, static_cast<int>(page.height() / FLineHeight) - 2);
    // Comes last because it reads FWraps, FColumns and FRows.
    Paginate();
}

bool TReportPages::IsBreak(int line) const
{
    // The whole line must equal the marker; a line that merely contains it is printed.
    return FReport.LineUtf8(line) == QByteArrayView(FBreak);
}

QString TReportPages::PrintedLine(QByteArrayView utf8)
{
    QString text = TReportText::Decode(utf8);
    // Without tabs each character is replaced by exactly one, so the text can be changed in place.
    if (!text.contains(QLatin1Char('\t'))) {
        for (QChar& c : text)
            if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.unicode() == 0x2028 ||
                c.unicode() == 0x2029)
                c = QLatin1Char(' ');
        return text;
    }
    QString out;
    out.reserve(text.size() + 4 * kTabColumns);
    int column = 0;
    for (QChar c : std::as_const(text)) {
        const char16_t u = c.unicode();
        if (u == '\t') {
            // The next multiple of 8 beyond column: a tab at column 3 goes to 8 and adds 5 blanks,
            // one at column 8 goes to 16 and adds 8.
            const int to = (column / kTabColumns + 1) * kTabColumns;
            out.append(QString(to - column, QLatin1Char(' ')));
            column = to;
            continue;
        }
        out.append(u < 0x20 || u == 0x7F || u == 0x2028 || u == 0x2029 ? QChar(u' ') : c);
        // Columns are counted as CodePoints counts them, a surrogate pair as one, so tab stops
        // stay in line with the row arithmetic.
        if (!c.isLowSurrogate())
            ++column;
    }
    return out;
}

int TReportPages::ColumnsOf(int line) const
{
    const QByteArrayView bytes = FReport.LineUtf8(line);
    // Plain printable ASCII, the usual report line, is one column a byte.
    const bool plain = std::all_of(bytes.begin(), bytes.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
    });
    // A tab is below 0x20, so a line with tabs takes the slow way and is measured after expansion.
    return plain ? static_cast<int>(bytes.size()) : CodePoints(PrintedLine(bytes));
}

int TReportPages::RowsOf(int columns) const
{
    if (columns <= FColumns)
        return 1;
    // Continuation rows lose the width of the mark, and the division rounds up. With 80 columns
    // rest is 78: 81 to 158 characters take 2 rows, 159 take 3.
    const int rest = FColumns - static_cast<int>(kContinuation.size());
    return 1 + (columns - FColumns + rest - 1) / rest;
}

void TReportPages::Paginate()
{
    FPages.clear();
    int used = 0; // rows used on the last page
    bool open = false;
    for (int i = 0; i < FReport.LineCount(); ++i) {
        if (IsBreak(i)) {
            open = false; // the next line starts a page; an empty section makes none
            continue;
        }
        const int rows = FWraps ? RowsOf(ColumnsOf(i)) : 1;
        for (int row = 0; row < rows;) {
            // A page is opened only when a row needs a place, so a marker right after a full page,
            // or several in succession, adds no blank page.
            if (!open || used == FRows) {
                FPages.push_back({i, row});
                used = 0;
                open = true;
            }
            // A wrapped line may straddle pages. With 60 rows, 58 of them used, a line of 5 rows
            // puts 2 here and the next page starts at its row 2.
            const int take = std::min(rows - row, FRows - used);
            used += take;
            row += take;
        }
    }
    if (FPages.empty())
        FPages.push_back({0, 0}); // a report without lines still prints one empty page
}

int TReportPages::FirstLine(int page) const
{
    return page >= 0 && page < PageCount() ? FPages[static_cast<size_t>(page)].Line : 0;
}

void TReportPages::PaintPage(QPainter& painter, int page) const
{
    if (page < 0 || page >= PageCount())
        return;
    painter.save();
    painter.setFont(FFont);
    painter.setPen(Qt::black);
    const TPageStart start = FPages[static_cast<size_t>(page)];
    // A page ends where the next one starts; the last page ends after the last line.
    const TPageStart stop = page + 1 < PageCount() ? FPages[static_cast<size_t>(page + 1)]
                                                   : TPageStart{FReport.LineCount(), 0};
    const QRectF rect = PaintRectUnits(FLayout);
    int y = 0;
    for (int i = start.Line; i < FReport.LineCount() && y < FRows; ++i) {
        if (i == stop.Line && stop.Row == 0)
            break;
        // The next page's start lies beyond the marker, so the marker itself has to end this page.
        if (IsBreak(i))
            break;
        const QString text = PrintedLine(FReport.LineUtf8(i));
        const int rows = FWraps ? RowsOf(CodePoints(text)) : 1;
        // On the line shared with the next page, only the rows before that page's first row belong
        // here.
        const int last = i == stop.Line ? stop.Row : rows;
        for (int row = i == start.Line ? start.Row : 0; row < last && y < FRows; ++row, ++y) {
            const qreal baseline = FAscent + y * FLineHeight;
            if (rows == 1) {
                painter.drawText(QPointF(0, baseline), text);
                continue;
            }
            const int rest = FColumns - static_cast<int>(kContinuation.size());
            // Row 0 holds FColumns characters and later rows rest each, as in RowsOf: with 80 and
            // 78, row 2 starts at character 158.
            const qsizetype from = row == 0 ? 0 : SkipColumns(text, 0, FColumns + (row - 1) * rest);
            const qsizetype to = SkipColumns(text, from, row == 0 ? FColumns : rest);
            const QString part = QStringView(text).mid(from, to - from).toString();
            painter.drawText(QPointF(0, baseline),
                             row == 0 ? part : kContinuation.toString() + part);
        }
        if (i == stop.Line)
            break;
    }
    const QString footer = QStringLiteral("Page %1 of %2").arg(page + 1).arg(PageCount());
    const QFontMetricsF metrics(FFont);
    painter.drawText(QPointF((rect.width() - metrics.horizontalAdvance(footer)) / 2,
                             rect.height() - metrics.descent()),
                     footer);
    painter.restore();
}

void TReportPages::ScaleToUnits(QPainter& painter, const QPagedPaintDevice& device)
{
    // A device of 720 dpi gets a factor of 1, one of 1200 dpi about 1.67.
    painter.scale(device.logicalDpiX() / qreal(kUnitsPerInch),
                  device.logicalDpiY() / qreal(kUnitsPerInch));
}

QPageLayout DefaultPageLayout()
{
    // Only the US system selects Letter; the UK imperial system gets A4 like the metric one.
    const bool letter = QLocale::system().measurementSystem() == QLocale::ImperialUSSystem;
    return QPageLayout(QPageSize(letter ? QPageSize::Letter : QPageSize::A4), QPageLayout::Portrait,
                       QMarginsF(12.7, 12.7, 12.7, 12.7), QPageLayout::Millimeter);
}

bool WriteReportPdf(QIODevice& device, const TReportText& report, const QString& pageBreak,
                    const QPageLayout& layout, int first, int last, bool* stopped,
                    const TPageProgress& progress)
{
    *stopped = false;
    const TReportPages pages(report, pageBreak.toUtf8(), layout);
    // With 5 pages, 0 and 0 give 1 to 5, and 3 and 9 give 3 to 5.
    const int from = std::max(1, first);
    const int to = last > 0 ? std::min(last, pages.PageCount()) : pages.PageCount();
    QPdfWriter writer(&device);
    writer.setResolution(TReportPages::kUnitsPerInch);
    // Takes the layout from pages, not the caller's, since the orientation may have changed; it
    // has to be set before painting begins to hold for the first page.
    writer.setPageLayout(pages.PageLayout());
    writer.setCreator(QStringLiteral("Women's Health Management Reports"));
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    TReportPages::ScaleToUnits(painter, writer);
    for (int i = from - 1; i < to; ++i) {
        // Asked before each page with the number already done, so 5 pages report 0 to 4.
        if (progress && !progress(i - from + 1, to - from + 1)) {
            painter.end();
            *stopped = true;
            return false;
        }
        // The writer already has a first page once painting begins.
        if (i > from - 1)
            writer.newPage();
        pages.PaintPage(painter, i);
    }
    painter.end();
    return true;
}

bool SaveReportPdf(const TReportText& report, const QString& pageBreak, const QString& fileName,
                   QString* error, const TPageProgress& progress)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("Cannot write %1: %2").arg(fileName, file.errorString());
        return false;
    }
    bool stopped = false;
    if (!WriteReportPdf(file, report, pageBreak, DefaultPageLayout(), 0, 0, &stopped, progress)) {
        file.cancelWriting();
        if (stopped)
            return true;
        *error = QStringLiteral("Cannot write %1: the PDF could not be started.").arg(fileName);
        return false;
    }
    // The data went to a temporary file that takes the final name only here; a write error met on
    // the way also makes this fail.
    if (!file.commit()) {
        *error = QStringLiteral("Cannot write %1: %2").arg(fileName, file.errorString());
        return false;
    }
    return true;
}
