// The selection of TmqReportView and what the keys and the mouse do: scrolling, selecting by
// pointer (dragging past the edges keeps scrolling), selecting words, copying.

#include "mqReportView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimerEvent>

#include <algorithm>

namespace {

bool IsWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

} // namespace

// The cursor goes to the end of the last line without scrolling there. An empty report has no last
// line to index, hence the early return.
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
    return FAnchor != FCursor;
}

QString TmqReportView::SelectedText() const
{
    if (!HasSelection())
        return {};
    const TTextPos begin = std::min(FAnchor, FCursor);
    const TTextPos end = std::max(FAnchor, FCursor);
    if (begin.Line == end.Line)
        return FReport.Line(begin.Line).mid(begin.Col, end.Col - begin.Col);
    QString text;
    // 80 characters a line is only a guess to save reallocations; the string still grows as
    // needed.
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

// The keys move the scroll bars and leave the anchor and cursor alone, so a selection survives
// scrolling.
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
        // With Ctrl the view goes to the last lines but back to the left edge; End alone goes to
        // the right edge.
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

// Turns a point, which may lie outside the viewport during a drag, into a place in the text. It
// reads both scroll bars, so any scrolling must be done before the call.
TmqReportView::TTextPos TmqReportView::PosAt(QPoint viewportPos) const
{
    if (LineCount() == 0)
        return {};
    // Plain division rounds towards zero and would put the points just above the viewport in row
    // 0. The second branch rounds down instead: with a line height of 14, y = -1 and y = -14 give
    // row -1, and y = -15 gives row -2.
    const int row = viewportPos.y() >= 0 ? viewportPos.y() / FLineHeight
                                         : -1 - (-1 - viewportPos.y()) / FLineHeight;
    const int line = std::clamp(TopLine() + row, 0, LineCount() - 1);
    // Beyond the first or last line is the start or end of the text.
    if (TopLine() + row < 0)
        return {0, 0};
    if (TopLine() + row >= LineCount())
        return {line, static_cast<int>(FReport.Line(line).size())};
    const QString text = DisplayLine(line);
    QTextLayout layout;
    const int from = LayOutLine(layout, text);
    // The layout starts at character from, not at the start of the line, so the width of the
    // skipped characters is taken off. Pointer at 30, margin 2, scrolled by 700, from 100 and an
    // advance of 7 give 28, four characters into the layout: column 104 where each is 7 wide.
    const qreal x = viewportPos.x() - kMargin + horizontalScrollBar()->value() - from * FAdvance;
    return {line, from + layout.lineAt(0).xToCursor(std::max<qreal>(0, x))};
}

// Moves by one step at most in each direction; the repeating comes from the mouse moves and the
// drag timer.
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
    // With Shift the old anchor stays, so the click extends the selection to the pointer.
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
    FDragPos = event->position().toPoint();
    // Scrolling comes first, so that the cursor is worked out for the lines then under the
    // pointer.
    ScrollToVisible(FDragPos);
    FCursor = PosAt(FDragPos);
    if (viewport()->rect().contains(FDragPos))
        FDragScroll.stop();
    else if (!FDragScroll.isActive())
        FDragScroll.start(50, this);
    viewport()->update();
    event->accept();
}

void TmqReportView::timerEvent(QTimerEvent* event)
{
    // The base class may run timers of its own, so other ids are passed on.
    if (event->timerId() != FDragScroll.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    // FSelecting can be cleared without stopping the timer, as the double click does; the next
    // tick then ends it.
    if (!FSelecting) {
        FDragScroll.stop();
        return;
    }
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
    // This is the separate selection clipboard that some platforms paste with the middle button;
    // the ordinary clipboard changes only through Copy().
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
    // The column is a gap between characters, and the word grows from it both ways. In "abc
    // foo_1;" a click at column 6 gives 4 to 9, "foo_1". With no word character on either side,
    // from equals to and the selection becomes empty.
    int from = std::min(at.Col, static_cast<int>(text.size()));
    int to = from;
    while (from > 0 && IsWordChar(text.at(from - 1)))
        --from;
    while (to < text.size() && IsWordChar(text.at(to)))
        ++to;
    FAnchor = {at.Line, from};
    FCursor = {at.Line, to};
    // Pointer moves before the button comes up must not alter the selected word.
    FSelecting = false;
    viewport()->update();
    event->accept();
}

// The focus frame comes and goes with the focus.
void TmqReportView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void TmqReportView::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}
