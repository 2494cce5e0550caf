// The report pane's lines, page breaks, scrolling and painting. Its find is in
// mqReportViewFind.cpp; its selection, keys and mouse in mqReportViewInput.cpp.

#include "mqReportView.h"

#include "mqReportFind.h"

#include <QAccessible>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QScrollBar>
#include <QTextLayout>
#include <QtMath>

#include <algorithm>
#include <climits>

namespace {

// Columns between tab stops.
constexpr int kTabColumns = 8;
// Lines longer than this are laid out only around what can be seen.
constexpr int kLongLine = 4096;

// A character exactly one column wide.
bool IsNarrow(QChar c)
{
    // Covers printable ASCII, 0x20 to 0x7E. LayOutLine relies on it to turn a column number
    // straight into an x position, so a tab must not pass, as its width depends on where it
    // stands.
    return c.unicode() >= 0x20 && c.unicode() < 0x7F;
}

} // namespace

QFont ReportFont()
{
    // Courier New when it is there, otherwise the first fixed-pitch family found.
    const QStringList candidates = {QStringLiteral("Courier New"),
                                    QStringLiteral("DejaVu Sans Mono"),
                                    QStringLiteral("Liberation Mono"),
                                    QStringLiteral("Noto Sans Mono"), QStringLiteral("Courier")};
    // Stays in use when none of the candidates is installed as a fixed-pitch family.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (const QString& family : candidates)
        if (QFontDatabase::hasFamily(family) && QFontDatabase::isFixedPitch(family)) {
            font = QFont(family);
            break;
        }
    // Set after the loop, because a candidate replaces the whole font object and would drop a hint
    // or size set earlier.
    font.setStyleHint(QFont::TypeWriter);
    font.setPixelSize(11);
    return font;
}

TmqReportView::TmqReportView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFont(ReportFont());
    setFocusPolicy(Qt::StrongFocus);
    setProperty("focusShown", true);
    InstallReportViewAccessibility();
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setCursor(Qt::IBeamCursor);
    // Metrics come first: the scroll ranges divide by the line height and step by the column
    // width.
    UpdateMetrics();
    UpdateScrollBars();
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { emit PositionChanged(PositionText()); });
    // A screen reader reads the lines in sight again when they change.
    connect(this, &TmqReportView::PositionChanged, this, [this] {
        if (!QAccessible::isActive())
            return;
        QAccessibleEvent event(this, QAccessible::VisibleDataChanged);
        QAccessible::updateAccessibility(&event);
    });
}

TmqReportView::~TmqReportView() = default;

// Replaces the text and everything derived from it: width estimate, selection, page breaks, scroll
// ranges and find results.
void TmqReportView::SetReport(TReportText text)
{
    FReport = std::move(text);
    // The longest line's byte count stands in for its columns. The cap keeps its product with a
    // column width of up to 64 pixels within an int.
    FMaxLineBytes = static_cast<int>(std::min<qsizetype>(FReport.MaxLineBytes(), INT_MAX / 64));
    FContentWidth = FMaxLineBytes * FCharWidth;
    FAnchor = FCursor = {};
    FSelecting = false;
    FDragScroll.stop();
    // Must precede UpdateScrollBars: a shrinking range can move the scroll value, and that signal
    // calls PositionText, which reads the page index.
    IndexPageBreaks();
    UpdateScrollBars();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    RunFind();
    viewport()->update();
    // Emitted explicitly because a bar already at 0 sends no valueChanged, although the totals in
    // the text may have changed.
    emit PositionChanged(PositionText());
}

void TmqReportView::SetPageBreak(const QByteArray& marker)
{
    FBreak = marker;
    IndexPageBreaks();
    viewport()->update();
    emit PositionChanged(PositionText());
}

// Scans from the top, so FBreakLines is in ascending order, which the binary search in PageOfLine
// needs.
void TmqReportView::IndexPageBreaks()
{
    FBreakLines.clear();
    if (FBreak.isEmpty())
        return;
    for (int i = 0; i < LineCount(); ++i)
        if (IsPageBreak(i))
            FBreakLines.push_back(i);
}

// The marker must equal the whole line byte for byte; a line that merely contains it is ordinary
// text.
bool TmqReportView::IsPageBreak(int line) const
{
    return !FBreak.isEmpty() && FReport.LineUtf8(line) == QByteArrayView(FBreak);
}

int TmqReportView::PageCount() const
{
    const int breaks = static_cast<int>(FBreakLines.size());
    return breaks > 0 && FBreakLines.back() == LineCount() - 1 ? breaks : breaks + 1;
}

int TmqReportView::PageOfLine(int line) const
{
    const auto breaks = std::upper_bound(FBreakLines.begin(), FBreakLines.end(), line);
    return std::min(PageCount(), 1 + static_cast<int>(breaks - FBreakLines.begin()));
}

void TmqReportView::GoToPage(int page)
{
    // The clamp also keeps the index below valid: page 2 starts at the first break, index 0, and
    // page 1 has no break of its own.
    page = std::clamp(page, 1, PageCount());
    ScrollToLine(page == 1 ? 0 : FBreakLines[static_cast<size_t>(page - 2)]);
}

QString TmqReportView::PositionText() const
{
    const QLocale locale;
    if (LineCount() == 0)
        return {};
    if (!HasPageBreaks())
        return tr("Line %1 of %2")
            .arg(locale.toString(TopLine() + 1), locale.toString(LineCount()));
    return tr("Page %1 of %2")
        .arg(locale.toString(PageOfLine(TopLine())), locale.toString(PageCount()));
}

void TmqReportView::ScrollToTop()
{
    verticalScrollBar()->setValue(0);
}

// The vertical bar counts in lines, not pixels, so its value is the index of the top line and no
// separate scroll position is kept.
int TmqReportView::TopLine() const
{
    return verticalScrollBar()->value();
}

void TmqReportView::ScrollToLine(int line)
{
    // The bar limits the value to its range, so a line in the last screenful comes into view
    // without reaching the top.
    verticalScrollBar()->setValue(line);
}

int TmqReportView::VisibleLineCount() const
{
    // Counts whole lines only: 200 pixels at 13 per line give 15. The minimum of 1 keeps the page
    // step from being zero in a very low view.
    return std::max(1, viewport()->height() / FLineHeight);
}

void TmqReportView::UpdateMetrics()
{
    const QFontMetricsF metrics(font());
    FLineHeight = std::max(1, qCeil(metrics.lineSpacing()));
    const qreal advance = metrics.horizontalAdvance(QLatin1Char('0'));
    // Two widths are kept on purpose. The rounded-up FCharWidth serves integer sizes and scroll
    // steps, while the exact FAdvance places columns: at an advance of 6.6, column 100 lies at
    // 660, not 700.
    FCharWidth = std::max(1, qCeil(advance));
    FAdvance = std::max<qreal>(1, advance);
    FTabWidth = kTabColumns * FAdvance;
    // Falls back to the estimate, discarding any widening measured with the previous font.
    FContentWidth = FMaxLineBytes * FCharWidth;
}

void TmqReportView::UpdateScrollBars()
{
    const int visible = VisibleLineCount();
    QScrollBar* vbar = verticalScrollBar();
    // The greatest value puts the last line at the bottom of the view: 100 lines with 20 visible
    // give 0 to 80.
    vbar->setRange(0, std::max(0, LineCount() - visible));
    vbar->setSingleStep(1);
    vbar->setPageStep(visible);
    QScrollBar* hbar = horizontalScrollBar();
    const int width = viewport()->width();
    hbar->setRange(0, std::max(0, FContentWidth + 2 * kMargin - width));
    hbar->setSingleStep(FCharWidth);
    hbar->setPageStep(std::max(1, width));
}

// Only ever grows the width, so painting a narrower line later does not make the scroll range
// jump; SetReport and UpdateMetrics set it back.
void TmqReportView::WidenTo(int width)
{
    if (width <= FContentWidth)
        return;
    FContentWidth = width;
    UpdateScrollBars();
}

QString TmqReportView::DisplayLine(int line) const
{
    QString text = FReport.Line(line);
    for (QChar& c : text) {
        const char16_t u = c.unicode();
        // Replaced one for one, so columns still match the report's own line. Tabs stay for the
        // layout to expand; the Unicode line and paragraph separators must go, because the layout
        // would break the line there.
        if ((u < 0x20 && u != '\t') || u == 0x7F || u == 0x2028 || u == 0x2029)
            c = QLatin1Char(' ');
    }
    return text;
}

// Returns the column at which the laid-out text starts, 0 when the whole line was laid out. The
// caller must subtract it from columns and add its width to x.
int TmqReportView::LayOutLine(QTextLayout& layout, const QString& text) const
{
    qsizetype from = 0;
    qsizetype to = text.size();
    if (text.size() > kLongLine) {
        // A window of the line starting at a tab stop, when every column before it is one
        // advance wide, so that its place is known without laying out what comes before.
        const int left = static_cast<int>(horizontalScrollBar()->value() / FAdvance);
        // Starts four tab stops left of the view, rounded down to a multiple of 8 so tabs inside
        // the window keep their stops. Scrolled 70000 pixels at an advance of 7, left is 10000 and
        // first is 9968.
        const qsizetype first = std::max(0, left - 4 * kTabColumns) / kTabColumns * kTabColumns;
        qsizetype narrow = 0;
        while (narrow < first && narrow < text.size() && IsNarrow(text.at(narrow)))
            ++narrow;
        // A tab, a non-ASCII character or the end of the text before first leaves the offset
        // unproven, and the whole line is laid out instead.
        if (narrow == first) {
            from = first;
            const int columns = static_cast<int>(viewport()->width() / FAdvance);
            // Two view widths plus eight tab stops: a 700-pixel view at an advance of 7 ends the
            // window at 9968 + 200 + 64 = 10232.
            to = std::min(text.size(), from + 2 * columns + 8 * kTabColumns);
            // Takes in the second half of a surrogate pair rather than cutting the character in
            // two.
            if (to < text.size() && text.at(to - 1).isHighSurrogate())
                ++to;
        }
    }
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(FTabWidth);
    layout.setText(from == 0 && to == text.size() ? text : text.mid(from, to - from));
    layout.setFont(font());
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        line.setLineWidth(1e7);
        line.setPosition(QPointF(0, 0));
    }
    layout.endLayout();
    return static_cast<int>(from);
}

void TmqReportView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    const int height = viewport()->height();
    const int x0 = kMargin - horizontalScrollBar()->value();
    // The cursor may stand before the anchor after a backward selection, so the two are put in
    // text order first.
    const TTextPos begin = std::min(FAnchor, FCursor);
    const TTextPos end = std::max(FAnchor, FCursor);
    const bool selected = HasSelection();
    const QPalette& pal = palette();
    QTextCharFormat selection;
    selection.setBackground(pal.brush(QPalette::Highlight));
    selection.setForeground(pal.brush(QPalette::HighlightedText));
    painter.setPen(pal.color(QPalette::Text));

    qreal widest = 0;
    int y = 0;
    QTextCharFormat found;
    found.setBackground(QColor(255, 230, 90));
    found.setForeground(QColor(Qt::black));
    // Runs until y leaves the view, so a line only partly visible at the bottom is painted too.
    for (int i = TopLine(); i < LineCount() && y < height; ++i, y += FLineHeight) {
        if (IsPageBreak(i)) {
            PaintPageBreak(painter, i, y);
            continue;
        }
        const QString text = DisplayLine(i);
        QTextLayout layout;
        const int from = LayOutLine(layout, text);
        const int shown = static_cast<int>(layout.text().size());
        const qreal x = x0 + from * FAdvance;
        const qreal width = layout.lineAt(0).naturalTextWidth();
        QList<QTextLayout::FormatRange> ranges;
        if (FFind) {
            const QByteArrayView bytes = FReport.LineUtf8(i);
            for (qsizetype at : FFind->FindInLine(bytes)) {
                // Find works in UTF-8 bytes and the layout in characters, hence the conversion.
                // Clamping cuts a match to the window: with from 9968, a match at column 9960 of
                // length 10 marks only the first 2 characters.
                const auto [start, length] = MatchColumns(bytes, at);
                const int a = std::clamp(start - from, 0, shown);
                const int b = std::clamp(start + length - from, 0, shown);
                if (b > a)
                    ranges.append({a, b - a, found});
            }
        }
        if (selected && i >= begin.Line && i <= end.Line) {
            // The first selected line starts at its column, the last ends at its column, and lines
            // between are marked in full. The clamp fits these to the laid-out window.
            const int start = std::clamp((i == begin.Line ? begin.Col : 0) - from, 0, shown);
            const int stop = std::clamp((i == end.Line ? end.Col : from + shown) - from, 0, shown);
            if (stop > start)
                ranges.append({start, stop - start, selection});
            // Requires the layout to reach the end of the line, as the strip belongs after the
            // last character. It also makes an empty selected line visible.
            if (i < end.Line && from + shown == text.size()) // the line break is selected too
                painter.fillRect(QRectF(x + width, y, FCharWidth, FLineHeight),
                                 pal.brush(QPalette::Highlight));
        }
        layout.draw(&painter, QPointF(x, y), ranges);
        widest = std::max(widest, from * FAdvance + width);
    }
    // The focus shows as the style's focus frame round the text.
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(viewport());
        focus.backgroundColor = pal.color(QPalette::Base);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
    // A painted line wider than the estimate (tabs, wide glyphs) widens the scroll range once
    // painting is over.
    const int needed = static_cast<int>(widest) + FCharWidth;
    if (needed > FContentWidth)
        QMetaObject::invokeMethod(
            this, [this, needed] { WidenTo(needed); }, Qt::QueuedConnection);
}

void TmqReportView::PaintPageBreak(QPainter& painter, int line, int y)
{
    // A thin rule across the view with the number of the page that starts here.
    const QPalette& pal = palette();
    const int mid = y + FLineHeight / 2;
    // paintEvent goes on drawing text with the same painter, so its pen must be restored.
    painter.save();
    painter.setPen(QPen(pal.color(QPalette::Mid), 1));
    painter.drawLine(0, mid, viewport()->width(), mid);
    const QString label = tr(" Page %1 ").arg(PageOfLine(line));
    const QFontMetrics metrics(font());
    const QRect box(kMargin + 4 * FCharWidth, y, metrics.horizontalAdvance(label), FLineHeight);
    // Clears the rule behind the label so that the line does not run through the text.
    painter.fillRect(box, pal.brush(QPalette::Base));
    painter.setPen(pal.color(QPalette::PlaceholderText));
    painter.drawText(box, Qt::AlignCenter, label);
    painter.restore();
}

void TmqReportView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Both the visible line count and the horizontal range depend on the viewport's size.
    UpdateScrollBars();
}

void TmqReportView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // Metrics must be renewed before the scroll bars, which are computed from them.
        UpdateMetrics();
        UpdateScrollBars();
        viewport()->update();
    }
}
