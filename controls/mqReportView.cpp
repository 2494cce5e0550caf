/*
 * Shows a read-only text report one row per line, decoding and laying out lines as they are
 * painted or hit by the mouse instead of keeping layouts. The vertical scroll bar counts lines and
 * the horizontal one pixels, and the top line taken from the first drives painting, hit testing,
 * the position text and where a search starts. Page breaks are kept as line numbers and matches as
 * byte offsets into the report, so both are rebuilt when the report changes. Selection ends are a
 * line and a UTF-16 column; a found match is shown by making it the selection.
 */
#include "mqReportView.h"

#include "mqReportFind.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimerEvent>
#include <QtMath>

#include <algorithm>
#include <climits>

namespace {

// Space between the viewport's left edge and the text.
constexpr int kMargin = 2;
// Columns between tab stops.
constexpr int kTabColumns = 8;
// Lines longer than this are laid out only around what can be seen.
constexpr int kLongLine = 4096;

// What a line shows: control characters and line separators become blanks so that a line
// always paints as one line; offsets stay those of the line.
QString DisplayText(QString text)
{
    // Each replacement is one unit for one unit, which lets columns found in this text be used on
    // the report's own line. Tabs stay because the layout expands them.
    for (QChar& c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != '\t') || u == 0x7F || u == 0x2028 || u == 0x2029)
            c = QLatin1Char(' ');
    }
    return text;
}

// A character exactly one column wide.
bool IsNarrow(QChar c)
{
    // A tab or anything past ASCII fails here, and LayOutLine then gives up its shortcut for long
    // lines.
    return c.unicode() >= 0x20 && c.unicode() < 0x7F;
}

// Tests single UTF-16 units, so half of a surrogate pair ends a word.
bool IsWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

} // namespace

QFont ReportFont()
{
    // Courier New when it is there, otherwise the first fixed-pitch family found.
    const QStringList candidates = {QStringLiteral("Courier New"),
                                    QStringLiteral("DejaVu Sans Mono"),
                                    QStringLiteral("Liberation Mono"),
                                    QStringLiteral("Noto Sans Mono"), QStringLiteral("Courier")};
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // A family must be both installed and fixed-pitch; if none passes, the system's fixed font set
    // above stays.
    for (const QString& family : candidates)
        if (QFontDatabase::hasFamily(family) && QFontDatabase::isFixedPitch(family)) {
            font = QFont(family);
            break;
        }
    font.setStyleHint(QFont::TypeWriter);
    font.setPixelSize(11);
    return font;
}

TmqReportView::TmqReportView(QWidget* parent) : QAbstractScrollArea(parent)
{
    // The font has to be set before UpdateMetrics measures it, and UpdateScrollBars divides by the
    // line height measured there.
    setFont(ReportFont());
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setCursor(Qt::IBeamCursor);
    UpdateMetrics();
    UpdateScrollBars();
    // The position depends on the top line, so scrolling by keys, drag, search or page jump is
    // reported from this one place.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { emit PositionChanged(PositionText()); });
}

TmqReportView::~TmqReportView() = default;

// The report is replaced first because what follows is derived from it; selection, breaks and
// matches of the old text would point at wrong places in the new one.
void TmqReportView::SetReport(TReportText text)
{
    FReport = std::move(text);
    // The longest line in bytes serves as an estimate of its columns. The cap of INT_MAX / 64
    // keeps the product with FCharWidth within an int for characters up to 64 pixels wide.
    FMaxLineBytes = static_cast<int>(std::min<qsizetype>(FReport.MaxLineBytes(), INT_MAX / 64));
    FContentWidth = FMaxLineBytes * FCharWidth;
    FAnchor = FCursor = {};
    FSelecting = false;
    FDragScroll.stop();
    IndexPageBreaks();
    UpdateScrollBars();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    // Comes after the scroll bars are reset, since the search starts from the top line. With a
    // find text set, this may scroll on to the first match.
    RunFind();
    viewport()->update();
    emit PositionChanged(PositionText());
}

void TmqReportView::SetPageBreak(const QByteArray& marker)
{
    FBreak = marker;
    IndexPageBreaks();
    viewport()->update();
    emit PositionChanged(PositionText());
}

// Lines are visited in order, so the list is ascending, as the binary search in PageOfLine needs.
void TmqReportView::IndexPageBreaks()
{
    FBreakLines.clear();
    if (FBreak.isEmpty())
        return;
    for (int i = 0; i < LineCount(); ++i)
        if (IsPageBreak(i))
            FBreakLines.push_back(i);
}

bool TmqReportView::IsPageBreak(int line) const
{
    // The marker has to be the whole line, byte for byte; a line that merely contains it is
    // ordinary text.
    return !FBreak.isEmpty() && FReport.LineUtf8(line) == QByteArrayView(FBreak);
}

// A break on the last line opens no further page. With 10 lines, breaks at 4 and 7 give 3 pages,
// but breaks at 4 and 9 give 2; no breaks give 1.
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
    page = std::clamp(page, 1, PageCount());
    // Page 1 has no break of its own, so page 2 starts at the first entry, index 0. The clamp
    // above keeps the index inside the list, as there is at most one page more than breaks.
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

void TmqReportView::SetFindText(const QString& text, bool matchCase)
{
    if (text.isEmpty())
        FFind.reset();
    else
        FFind = std::make_unique<TReportFind>(text, matchCase);
    // Runs for an empty text too, which clears the old matches and their highlighting.
    RunFind();
}

void TmqReportView::RunFind()
{
    FMatches.clear();
    FCurrentMatch = -1;
    FMatchesCapped = false;
    if (FFind) {
        // One match more than the cap is asked for, so that exactly kMaxMatches hits can be told
        // from too many; the extra one is cut off below.
        FMatches = FFind->FindAll(FReport, kMaxMatches + 1);
        FMatchesCapped = FMatches.size() > kMaxMatches;
        if (FMatchesCapped)
            FMatches.resize(kMaxMatches);
        if (!FMatches.empty()) {
            // The first match at or after the top line.
            const qsizetype top = FReport.LineStart(TopLine());
            // Compares byte offsets into the whole report. When no match lies at or below the top
            // line, the search wraps to the first one.
            const auto it = std::lower_bound(FMatches.begin(), FMatches.end(), top);
            ShowMatch(it == FMatches.end() ? 0 : static_cast<int>(it - FMatches.begin()));
        }
    }
    viewport()->update();
    emit FindChanged();
}

int TmqReportView::CurrentMatchLine() const
{
    return FCurrentMatch < 0 ? -1 : FReport.LineAt(FMatches[static_cast<size_t>(FCurrentMatch)]);
}

void TmqReportView::FindNext()
{
    if (FMatches.empty())
        return;
    // Wraps at the end: with 5 matches, index 4 goes to 0. RunFind selects a match whenever it
    // finds some, so the current index is not -1 here.
    ShowMatch((FCurrentMatch + 1) % MatchCount());
    emit FindChanged();
}

void TmqReportView::FindPrevious()
{
    if (FMatches.empty())
        return;
    // Adding the count before subtracting keeps the remainder from going negative: with 5 matches,
    // index 0 gives 4 % 5 = 4.
    ShowMatch((FCurrentMatch + MatchCount() - 1) % MatchCount());
    emit FindChanged();
}

// Turns a byte offset within the line into a column and a length by decoding the bytes before the
// match and the match itself. A two-byte letter followed by a match at byte 2 gives column 1. The
// length is held to the bytes left in the line, and FFind must be set.
std::pair<int, int> TmqReportView::MatchColumns(QByteArrayView line, qsizetype at) const
{
    const qsizetype length = std::min(FFind->Length(), line.size() - at);
    return {static_cast<int>(TReportText::Decode(line.first(at)).size()),
            static_cast<int>(TReportText::Decode(line.sliced(at, length)).size())};
}

void TmqReportView::ShowMatch(int match)
{
    FCurrentMatch = match;
    const qsizetype at = FMatches[static_cast<size_t>(match)];
    const int line = FReport.LineAt(at);
    const QByteArrayView bytes = FReport.LineUtf8(line);
    const auto [col, length] = MatchColumns(bytes, at - FReport.LineStart(line));
    // The current match is the selection, so that it can be copied.
    FAnchor = {line, col};
    FCursor = {line, col + length};
    const int visible = VisibleLineCount();
    if (line < TopLine() || line >= TopLine() + visible)
        ScrollToLine(std::max(0, line - visible / 3));
    QScrollBar* hbar = horizontalScrollBar();
    const int x = static_cast<int>(col * FAdvance);
    const int right = static_cast<int>((col + length) * FAdvance) + kMargin;
    // Moves sideways when either end of the match is out of view, leaving up to a third of the
    // width before it.
    if (x < hbar->value() || right > hbar->value() + viewport()->width())
        hbar->setValue(std::max(0, x - viewport()->width() / 3));
    viewport()->update();
}

void TmqReportView::ScrollToTop()
{
    verticalScrollBar()->setValue(0);
}

int TmqReportView::TopLine() const
{
    // The bar's value is itself the line index, so no separate top line has to be kept in step.
    return verticalScrollBar()->value();
}

void TmqReportView::ScrollToLine(int line)
{
    verticalScrollBar()->setValue(line);
}

int TmqReportView::VisibleLineCount() const
{
    // Counts whole rows; a partly visible last row is painted but not counted. At least 1, so that
    // a page step still moves in a very low view.
    return std::max(1, viewport()->height() / FLineHeight);
}

void TmqReportView::SelectAll()
{
    if (LineCount() == 0)
        return;
    const int last = LineCount() - 1;
    FAnchor = {};
    FCursor = {last, static_cast<int>(FReport.Line(last).size())};
    viewport()->update();
}

bool TmqReportView::HasSelection() const
{
    // A plain click sets both ends to one place, which counts as no selection.
    return FAnchor != FCursor;
}

// Takes its text from the report and not from DisplayText, so control characters shown as blanks
// are copied as they are. The ends are put in order first because a drag may run upwards.
QString TmqReportView::SelectedText() const
{
    if (!HasSelection())
        return {};
    const TTextPos begin = std::min(FAnchor, FCursor);
    const TTextPos end = std::max(FAnchor, FCursor);
    if (begin.Line == end.Line)
        return FReport.Line(begin.Line).mid(begin.Col, end.Col - begin.Col);
    QString text;
    // The 80 characters for each further line are a guess that saves reallocations; longer text
    // still fits.
    text.reserve(FReport.LineUtf8(begin.Line).size() + (end.Line - begin.Line) * 80);
    text += FReport.Line(begin.Line).mid(begin.Col);
    for (int i = begin.Line + 1; i < end.Line; ++i) {
        text += QLatin1Char('\n');
        text += FReport.Line(i);
    }
    text += QLatin1Char('\n');
    text += FReport.Line(end.Line).left(end.Col);
    return text;
}

void TmqReportView::Copy() const
{
    if (HasSelection())
        QGuiApplication::clipboard()->setText(SelectedText());
}

// Keeps two widths: FCharWidth, rounded up, for scroll ranges, and the exact FAdvance for placing
// text. With an advance of 6.6, column 100 lies at 660, while the rounded 7 would put it at 700.
// The lower bounds of 1 matter because line height and advance are used as divisors.
void TmqReportView::UpdateMetrics()
{
    const QFontMetricsF metrics(font());
    FLineHeight = std::max(1, qCeil(metrics.lineSpacing()));
    const qreal advance = metrics.horizontalAdvance(QLatin1Char('0'));
    FCharWidth = std::max(1, qCeil(advance));
    FAdvance = std::max<qreal>(1, advance);
    FTabWidth = kTabColumns * FAdvance;
    // Goes back to the estimate for the new font and drops what WidenTo added; painting widens it
    // again where needed.
    FContentWidth = FMaxLineBytes * FCharWidth;
}

void TmqReportView::UpdateScrollBars()
{
    const int visible = VisibleLineCount();
    QScrollBar* vbar = verticalScrollBar();
    // The last value puts the final line on the bottom row: 100 lines with 30 visible give 0 to
    // 70. A report that fits gets a range of 0 to 0.
    vbar->setRange(0, std::max(0, LineCount() - visible));
    vbar->setSingleStep(1);
    vbar->setPageStep(visible);
    QScrollBar* hbar = horizontalScrollBar();
    const int width = viewport()->width();
    hbar->setRange(0, std::max(0, FContentWidth + 2 * kMargin - width));
    hbar->setSingleStep(FCharWidth);
    hbar->setPageStep(std::max(1, width));
}

// Only grows the width, so repeated requests from painting settle instead of moving the range back
// and forth.
void TmqReportView::WidenTo(int width)
{
    if (width <= FContentWidth)
        return;
    FContentWidth = width;
    UpdateScrollBars();
}

// Lays the text out as a single line and returns the column the layout starts at, 0 unless a long
// line was cut. Callers must subtract it from line columns to get layout positions, and shift x by
// that many advances. Painting and PosAt both go through here, which keeps clicks in step with
// what is drawn.
int TmqReportView::LayOutLine(QTextLayout& layout, const QString& text) const
{
    qsizetype from = 0;
    qsizetype to = text.size();
    if (text.size() > kLongLine) {
        // A window of the line starting at a tab stop, when every column before it is one
        // advance wide, so that its place is known without laying out what comes before.
        const int left = static_cast<int>(horizontalScrollBar()->value() / FAdvance);
        // Starts up to 32 columns left of the view, rounded down to a tab stop so that tabs inside
        // the window keep their stops. With column 100 at the left edge, (100 - 32) / 8 * 8 gives
        // 64.
        const qsizetype first = std::max(0, left - 4 * kTabColumns) / kTabColumns * kTabColumns;
        qsizetype narrow = 0;
        while (narrow < first && narrow < text.size() && IsNarrow(text.at(narrow)))
            ++narrow;
        // A tab, a non-ASCII character or the end of the line before that column leaves the count
        // short, and the whole line is laid out.
        if (narrow == first) {
            from = first;
            const int columns = static_cast<int>(viewport()->width() / FAdvance);
            // Two view widths plus 64 columns cover the view and the lead-in: from column 64 with
            // 80 columns visible, the window ends at 288.
            to = std::min(text.size(), from + 2 * columns + 8 * kTabColumns);
            // Keeps a surrogate pair whole at the cut. The front needs no such check, as only
            // ASCII lies before it.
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
        // Far wider than a line is expected to be, so that the text stays in the one QTextLine
        // callers read with lineAt(0).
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
    // Starts at the top line and stops below the viewport, so the cost follows the view's height
    // and not the report's length.
    for (int i = TopLine(); i < LineCount() && y < height; ++i, y += FLineHeight) {
        if (IsPageBreak(i)) {
            PaintPageBreak(painter, i, y);
            continue;
        }
        const QString text = DisplayText(FReport.Line(i));
        QTextLayout layout;
        const int from = LayOutLine(layout, text);
        const int shown = static_cast<int>(layout.text().size());
        const qreal x = x0 + from * FAdvance;
        const qreal width = layout.lineAt(0).naturalTextWidth();
        QList<QTextLayout::FormatRange> ranges;
        if (FFind) {
            const QByteArrayView bytes = FReport.LineUtf8(i);
            // Searches the painted line afresh instead of using FMatches, so hits beyond the cap
            // are highlighted as well.
            for (qsizetype at : FFind->FindInLine(bytes)) {
                const auto [start, length] = MatchColumns(bytes, at);
                // Moves line columns into the laid-out window. With the window starting at 64, a
                // match at column 70 of length 4 covers 6 to 10; one outside the window shrinks to
                // nothing and is skipped.
                const int a = std::clamp(start - from, 0, shown);
                const int b = std::clamp(start + length - from, 0, shown);
                if (b > a)
                    ranges.append({a, b - a, found});
            }
        }
        // Added after the matches so that the selection is drawn over them. Lines between the two
        // ends are covered for the full window.
        if (selected && i >= begin.Line && i <= end.Line) {
            const int start = std::clamp((i == begin.Line ? begin.Col : 0) - from, 0, shown);
            const int stop = std::clamp((i == end.Line ? end.Col : from + shown) - from, 0, shown);
            if (stop > start)
                ranges.append({start, stop - start, selection});
            // When the window was cut before the end of the line, the line break lies further
            // right and gets no mark.
            if (i < end.Line && from + shown == text.size()) // the line break is selected too
                painter.fillRect(QRectF(x + width, y, FCharWidth, FLineHeight),
                                 pal.brush(QPalette::Highlight));
        }
        layout.draw(&painter, QPointF(x, y), ranges);
        // Adds the columns skipped on the left, so the width is measured from the start of the
        // line.
        widest = std::max(widest, from * FAdvance + width);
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
    // The saved state gives paintEvent back its text pen for the lines that follow.
    painter.save();
    painter.setPen(QPen(pal.color(QPalette::Mid), 1));
    painter.drawLine(0, mid, viewport()->width(), mid);
    const QString label = tr(" Page %1 ").arg(PageOfLine(line));
    const QFontMetrics metrics(font());
    const QRect box(kMargin + 4 * FCharWidth, y, metrics.horizontalAdvance(label), FLineHeight);
    // Drawn between the rule and the label, to blank out the rule behind the text.
    painter.fillRect(box, pal.brush(QPalette::Base));
    painter.setPen(pal.color(QPalette::PlaceholderText));
    painter.drawText(box, Qt::AlignCenter, label);
    painter.restore();
}

void TmqReportView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Both ranges and page steps depend on the viewport's size.
    UpdateScrollBars();
}

void TmqReportView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // The metrics come first because the scroll ranges are computed from them. Selection and
        // matches survive a font change, being kept in columns and bytes.
        UpdateMetrics();
        UpdateScrollBars();
        viewport()->update();
    }
}

// The navigation keys move the view and leave the selection alone. Keys not handled here go to the
// base class.
void TmqReportView::keyPressEvent(QKeyEvent* event)
{
    if (event == QKeySequence::Copy) {
        Copy();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        SelectAll();
        return;
    }
    QScrollBar* vbar = verticalScrollBar();
    QScrollBar* hbar = horizontalScrollBar();
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Up:
        vbar->triggerAction(QAbstractSlider::SliderSingleStepSub);
        break;
    case Qt::Key_Down:
        vbar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        break;
    case Qt::Key_PageUp:
        vbar->triggerAction(QAbstractSlider::SliderPageStepSub);
        break;
    case Qt::Key_PageDown:
        vbar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        break;
    case Qt::Key_Left:
        hbar->triggerAction(QAbstractSlider::SliderSingleStepSub);
        break;
    case Qt::Key_Right:
        hbar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        break;
    case Qt::Key_Home:
        if (ctrl)
            vbar->triggerAction(QAbstractSlider::SliderToMinimum);
        hbar->triggerAction(QAbstractSlider::SliderToMinimum);
        break;
    case Qt::Key_End:
        // Ctrl+End returns to the left edge, where the last lines begin, while End alone goes to
        // the far right.
        if (ctrl) {
            vbar->triggerAction(QAbstractSlider::SliderToMaximum);
            hbar->triggerAction(QAbstractSlider::SliderToMinimum);
        } else {
            hbar->triggerAction(QAbstractSlider::SliderToMaximum);
        }
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

TmqReportView::TTextPos TmqReportView::PosAt(QPoint viewportPos) const
{
    if (LineCount() == 0)
        return {};
    // Division in C++ rounds toward zero, which would put y = -1 in row 0. The second form rounds
    // down: with rows 14 high, -1 and -14 give row -1, and -15 gives row -2.
    const int row = viewportPos.y() >= 0 ? viewportPos.y() / FLineHeight
                                         : -1 - (-1 - viewportPos.y()) / FLineHeight;
    const int line = std::clamp(TopLine() + row, 0, LineCount() - 1);
    // Beyond the first or last line is the start or end of the text.
    if (TopLine() + row < 0)
        return {0, 0};
    if (TopLine() + row >= LineCount())
        return {line, static_cast<int>(FReport.Line(line).size())};
    const QString text = DisplayText(FReport.Line(line));
    QTextLayout layout;
    const int from = LayOutLine(layout, text);
    // Undoes the offsets paintEvent applies, leaving x relative to the laid-out window. A point
    // left of the window's start counts as its start.
    const qreal x = viewportPos.x() - kMargin + horizontalScrollBar()->value() - from * FAdvance;
    return {line, from + layout.lineAt(0).xToCursor(std::max<qreal>(0, x))};
}

// Moves one step per axis on each call, so the speed of a drag scroll comes from how often it is
// called.
void TmqReportView::ScrollToVisible(QPoint viewportPos)
{
    if (viewportPos.y() < 0)
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (viewportPos.y() >= viewport()->height())
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    if (viewportPos.x() < 0)
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (viewportPos.x() >= viewport()->width())
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
}

void TmqReportView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    FCursor = PosAt(event->position().toPoint());
    // With Shift held the anchor stays, which extends the selection to the clicked place.
    if (!(event->modifiers() & Qt::ShiftModifier))
        FAnchor = FCursor;
    FSelecting = true;
    viewport()->update();
    event->accept();
}

void TmqReportView::mouseMoveEvent(QMouseEvent* event)
{
    if (!FSelecting || !(event->buttons() & Qt::LeftButton)) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    // Kept for timerEvent, which has no pointer position of its own.
    FDragPos = event->position().toPoint();
    ScrollToVisible(FDragPos);
    // Follows the scrolling because PosAt depends on the scroll bars' values.
    FCursor = PosAt(FDragPos);
    // The timer goes on scrolling while the pointer rests outside the view, about 20 steps a
    // second. A running timer is not started again, since steady mouse movement would keep putting
    // off its next tick.
    if (viewport()->rect().contains(FDragPos))
        FDragScroll.stop();
    else if (!FDragScroll.isActive())
        FDragScroll.start(50, this);
    viewport()->update();
    event->accept();
}

void TmqReportView::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != FDragScroll.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    if (!FSelecting) {
        FDragScroll.stop();
        return;
    }
    // The pointer has not moved, but after a step another part of the text lies under it, so the
    // cursor is worked out again.
    ScrollToVisible(FDragPos);
    FCursor = PosAt(FDragPos);
    viewport()->update();
}

void TmqReportView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !FSelecting) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    FSelecting = false;
    FDragScroll.stop();
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Fills the separate mouse selection on platforms that have one, such as X11; the ordinary
    // clipboard changes only through Copy.
    if (HasSelection() && clipboard->supportsSelection())
        clipboard->setText(SelectedText(), QClipboard::Selection);
    event->accept();
}

void TmqReportView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || LineCount() == 0) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    // Selects the word under the pointer.
    const TTextPos at = PosAt(event->position().toPoint());
    const QString text = FReport.Line(at.Line);
    int from = std::min(at.Col, static_cast<int>(text.size()));
    int to = from;
    // Grows both ways from the nearest gap between characters: in "foo_bar baz", column 5 gives 0
    // to 7, and so does column 7, just after the word. With no word character on either side both
    // ends stay equal and nothing is selected.
    while (from > 0 && IsWordChar(text.at(from - 1)))
        --from;
    while (to < text.size() && IsWordChar(text.at(to)))
        ++to;
    FAnchor = {at.Line, from};
    FCursor = {at.Line, to};
    // Ends the drag state, so moving the mouse before the button is released leaves the word
    // selected.
    FSelecting = false;
    viewport()->update();
    event->accept();
}
