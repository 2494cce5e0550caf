/*
 * Drives the report pane with key, mouse and context menu events and checks scrolling, selection,
 * clipboard and painting. Small helpers build a report, SetReport hands it to the view, and the
 * tests read back the top line, the scroll bars, the selected text or the pixels of the viewport.
 * Expected pixel positions come from the view's own font metrics, with text starting 2 pixels from
 * the left edge, so they do not depend on one particular font. The window must be exposed first,
 * because the visible line count and the scroll ranges follow from its real size.
 */
#include "mqReportView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontInfo>
#include <QImage>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QtMath>

#include <gtest/gtest.h>

namespace {

// Numbers start at 0 and equal the line index. A prefix of 300 characters makes the lines wider
// than the 320 pixel window, which gives the horizontal scroll bar a range.
TReportText Numbered(int count, const QByteArray& prefix = "line ")
{
    TReportText report;
    for (int i = 0; i < count; ++i)
        report.AppendLine(prefix + QByteArray::number(i));
    return report;
}

TReportText FromLines(const QStringList& lines)
{
    TReportText report;
    for (const QString& line : lines)
        report.AppendLine(line.toUtf8());
    return report;
}

// Renders the viewport and tells whether anything but the background was painted.
bool PaintsText(TmqReportView& view)
{
    // Grabbing renders the viewport on the spot, so no paint event has to be waited for. A single
    // pixel that differs from the exact Base colour is enough, be it ink or selection.
    const QImage image = view.viewport()->grab().toImage();
    const QRgb background = view.viewport()->palette().color(QPalette::Base).rgb();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != background)
                return true;
    return false;
}

class ReportView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        View.resize(320, 240);
        View.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&View));
    }

    // The event names the button that changed, which for a move is none, while buttons is the
    // state after the event: left during a drag, none on release. The positions are in viewport
    // coordinates, and sendEvent returns only after the view has handled the event, so results can
    // be checked at once.
    void Mouse(QEvent::Type type, QPoint pos, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, pos, View.viewport()->mapToGlobal(pos),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(View.viewport(), &event);
    }

    TmqReportView View;
};

} // namespace

TEST_F(ReportView, HoldsTheLinesOfItsReport)
{
    // The quotes keep the comma inside the second item, and the last pair makes an empty third
    // line. Text ends each line with CR LF, the empty one too, hence the two line ends in a row.
    View.SetCommaText("\"a\",\"b, c\",\"\"");
    EXPECT_EQ(View.LineCount(), 3);
    EXPECT_EQ(View.Report().LineCount(), 3);
    EXPECT_EQ(View.Lines(), QStringList({"a", "b, c", ""}));
    EXPECT_EQ(View.Text(), "a\r\nb, c\r\n\r\n");
    EXPECT_TRUE(QFontInfo(View.font()).fixedPitch());
    EXPECT_EQ(View.font().pixelSize(), 11);

    View.Clear();
    EXPECT_EQ(View.LineCount(), 0);
    EXPECT_EQ(View.Text(), "");
}

TEST_F(ReportView, NewReportStartsAtTheTopLeft)
{
    View.SetReport(Numbered(1000, QByteArray(300, 'x')));
    View.ScrollToLine(500);
    // Both bars are moved and checked first, so that the zeros after the next SetReport show a
    // reset and not a position that was never left.
    View.horizontalScrollBar()->setValue(100);
    ASSERT_EQ(View.TopLine(), 500);
    ASSERT_EQ(View.horizontalScrollBar()->value(), 100);

    View.SetReport(Numbered(1000, QByteArray(300, 'y')));
    EXPECT_EQ(View.TopLine(), 0);
    EXPECT_EQ(View.horizontalScrollBar()->value(), 0);

    // Targets out of range are clamped: the largest top line still fills the view with the last
    // lines, and a negative one becomes 0.
    View.ScrollToLine(1000000);
    EXPECT_EQ(View.TopLine(), 1000 - View.VisibleLineCount());
    View.ScrollToLine(-3);
    EXPECT_EQ(View.TopLine(), 0);
    View.ScrollToLine(7);
    View.ScrollToTop();
    EXPECT_EQ(View.TopLine(), 0);
}

TEST_F(ReportView, KeysScrollTheReport)
{
    View.SetReport(Numbered(1000, QByteArray(300, 'x')));
    const int page = View.VisibleLineCount();
    const int last = 1000 - page;
    ASSERT_GT(page, 2);
    struct Case
    {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int top;
    } cases[] = {
        {Qt::Key_Down, Qt::NoModifier, 101},
        {Qt::Key_Up, Qt::NoModifier, 99},
        {Qt::Key_PageDown, Qt::NoModifier, 100 + page},
        {Qt::Key_PageUp, Qt::NoModifier, 100 - page},
        {Qt::Key_End, Qt::ControlModifier, last},
        {Qt::Key_Home, Qt::ControlModifier, 0},
        {Qt::Key_Home, Qt::NoModifier, 100},
    };
    for (const Case& c : cases) {
        View.ScrollToLine(100);
        QTest::keyClick(&View, c.key, c.modifiers);
        EXPECT_EQ(View.TopLine(), c.top) << "key " << c.key;
    }

    QScrollBar* hbar = View.horizontalScrollBar();
    QTest::keyClick(&View, Qt::Key_End);
    EXPECT_GT(hbar->value(), 0);
    EXPECT_EQ(hbar->value(), hbar->maximum());
    const int end = hbar->value();
    QTest::keyClick(&View, Qt::Key_Left);
    EXPECT_LT(hbar->value(), end);
    QTest::keyClick(&View, Qt::Key_Home);
    EXPECT_EQ(hbar->value(), 0);
    QTest::keyClick(&View, Qt::Key_Right);
    EXPECT_GT(hbar->value(), 0);

    // Jumping to the end and back does not lose the last line.
    View.ScrollToLine(last);
    QTest::keyClick(&View, Qt::Key_Down);
    EXPECT_EQ(View.TopLine(), last);
}

TEST_F(ReportView, SelectAllAndCopyPutTheExactTextOnTheClipboard)
{
    // The accent, quotes, empty line, tab and trailing blanks must all survive. A selection joins
    // its lines with a single LF and has none after the last line, unlike Text.
    const QStringList lines = {QString::fromUtf8("h\xc3\xa9llo, \"w\""), "", "\tx ", " "};
    View.SetReport(FromLines(lines));
    QApplication::clipboard()->setText("before");

    View.SelectAll();
    EXPECT_EQ(View.SelectedText(), lines.join('\n'));
    View.Copy();
    EXPECT_EQ(QApplication::clipboard()->text(), lines.join('\n'));

    // The same through the keys, after a new report dropped the selection.
    View.SetReport(FromLines({"one", "two"}));
    EXPECT_FALSE(View.HasSelection());
    // The known clipboard text shows that Ctrl+C without a selection leaves the clipboard as it
    // was, and does not empty it.
    QApplication::clipboard()->setText("before");
    QTest::keyClick(&View, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "before");
    QTest::keyClick(&View, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&View, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "one\ntwo");
}

TEST_F(ReportView, MouseDragSelectsFromLineToLine)
{
    View.SetReport(FromLines({"first line", "second line", "third"}));
    const QFontMetricsF metrics(View.font());
    const int row = qCeil(metrics.lineSpacing());
    const qreal col = metrics.horizontalAdvance('0');
    // From the start of "line" on line 1 to just after "second" on line 2.
    const QPoint from(qRound(2 + 6.25 * col), row / 2);
    // "first " and "second" both have six characters, so one x serves both ends: 6.25 columns
    // rounds to the boundary at 6. The y values are the middles of the first and second rows.
    const QPoint to(qRound(2 + 6.25 * col), row + row / 2);
    Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
    Mouse(QEvent::MouseMove, to, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
    EXPECT_EQ(View.SelectedText(), "line\nsecond");

    // Dragging past the right end and below the last line stops at the end of the text.
    Mouse(QEvent::MouseButtonPress, QPoint(1, row / 2), Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, QPoint(300, 10 * row), Qt::NoButton);
    Mouse(QEvent::MouseMove, QPoint(300, 10 * row), Qt::LeftButton);
    EXPECT_FALSE(View.HasSelection()); // a click, and moves without the button, select nothing

    Mouse(QEvent::MouseButtonPress, QPoint(1, row / 2), Qt::LeftButton);
    Mouse(QEvent::MouseMove, QPoint(300, 10 * row), Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, QPoint(300, 10 * row), Qt::NoButton);
    EXPECT_EQ(View.SelectedText(), "first line\nsecond line\nthird");

    // Held below the viewport, a drag keeps scrolling and selecting until released.
    View.SetReport(Numbered(1000));
    Mouse(QEvent::MouseButtonPress, QPoint(1, row / 2), Qt::LeftButton);
    const QPoint below(1, View.viewport()->height() + 5);
    Mouse(QEvent::MouseMove, below, Qt::LeftButton);
    // The top line is read after the move, so scrolling done by the move itself does not count. No
    // mouse event is sent during the wait, so any further scrolling has to come from the view
    // while qWait runs the event loop.
    const int top = View.TopLine();
    QTest::qWait(300);
    Mouse(QEvent::MouseButtonRelease, below, Qt::NoButton);
    const int scrolled = View.TopLine();
    EXPECT_GT(scrolled, top);
    EXPECT_TRUE(View.SelectedText().startsWith("line 0\nline 1\n"));
    EXPECT_GE(View.SelectedText().count('\n'), scrolled);
    // The second wait shows that the release ended the scrolling.
    QTest::qWait(150);
    EXPECT_EQ(View.TopLine(), scrolled);
}

TEST_F(ReportView, PaintsAnyTextAndTheEmptyReport)
{
    View.Clear();
    EXPECT_FALSE(PaintsText(View));
    View.SelectAll();
    EXPECT_FALSE(View.HasSelection());
    QTest::keyClick(&View, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(&View, Qt::Key_PageDown);
    View.ScrollToLine(5);
    EXPECT_EQ(View.TopLine(), 0);

    // These cover characters of several UTF-8 lengths, right-to-left text, control characters and
    // a very wide line. The line break inside the third string must not split it, as Lines has to
    // return the same four strings.
    const QStringList lines = {
        QString::fromUtf8("\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9e \xe6\xbc\xa2\xe5\xad\x97"),
        QString::fromUtf8("\xd8\xb9\xd8\xb1\xd8\xa8\xd9\x8a abc"),
        QString::fromUtf8("a\0b\x01\r\n\xe2\x80\xa8"
                          "c",
                          9),
        QString(100000, 'w'),
    };
    View.SetReport(FromLines(lines));
    View.SelectAll();
    EXPECT_TRUE(PaintsText(View));
    EXPECT_EQ(View.Lines(), lines);

    // Invalid UTF-8 from outside paints too.
    TReportText broken;
    // 0xff and 0xfe never occur in UTF-8, and 0xc3 lacks its second byte. The bytes are appended
    // directly because going through QString, as FromLines does, would yield valid UTF-8.
    broken.AppendLine("\xff\xfe\xc3");
    View.SetReport(std::move(broken));
    EXPECT_TRUE(PaintsText(View));
}

TEST_F(ReportView, LongLinePaintsAndHitsWhereItIsScrolledTo)
{
    const int column = 50000;
    View.SetReport(FromLines({QString(column, ' ') + "XYZ" + QString(column, ' ')}));
    const qreal advance = QFontMetricsF(View.font()).horizontalAdvance('0');
    // Puts "XYZ" about 102 pixels from the left edge. The 50000 blanks after it give the bar
    // enough range to get there, which the next check confirms.
    View.horizontalScrollBar()->setValue(qRound(column * advance) - 100);
    ASSERT_EQ(View.horizontalScrollBar()->value(), qRound(column * advance) - 100);
    const qreal x = 2 + column * advance - View.horizontalScrollBar()->value();

    // Ink only where "XYZ" stands.
    const QImage image = View.viewport()->grab().toImage();
    const QRgb background = View.viewport()->palette().color(QPalette::Base).rgb();
    // These starting values are inverted, so a blank image leaves right at -1 and fails the check
    // after the loop.
    int left = image.width(), right = -1;
    for (int py = 0; py < image.height(); ++py)
        for (int px = 0; px < image.width(); ++px)
            if (image.pixel(px, py) != background) {
                left = std::min(left, px);
                right = std::max(right, px);
            }
    ASSERT_GE(right, 0) << "nothing painted";
    EXPECT_GE(left, x - 2);
    EXPECT_LE(right, x + 3 * advance + 2);

    // One and a half columns past the start is the middle of "Y". An error in finding the column
    // so far into the line would hit blanks instead of the word.
    const QPoint at(qRound(x + 1.5 * advance), 5);
    QMouseEvent event(QEvent::MouseButtonDblClick, at, View.viewport()->mapToGlobal(at),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(View.viewport(), &event);
    EXPECT_EQ(View.SelectedText(), "XYZ");
}

TEST_F(ReportView, TabsWidenTheScrollRangeOncePainted)
{
    View.resize(120, 240);
    View.SetReport(FromLines({QString(16, '\t') + "end"}));
    const qreal col = QFontMetricsF(View.font()).horizontalAdvance('0');
    // Called for the painting alone. Events queued by it are then processed before the scroll
    // range is read.
    PaintsText(View);
    QApplication::processEvents();
    // 16 tabs of 8 columns: the text ends well beyond what its 19 bytes suggest.
    EXPECT_GE(View.horizontalScrollBar()->maximum() + View.viewport()->width(), 16 * 8 * col);
}

TEST_F(ReportView, OffersACustomContextMenu)
{
    View.setContextMenuPolicy(Qt::CustomContextMenu);
    // The event goes to the viewport, but the signal has to come from the view itself, once and
    // with the viewport position unchanged.
    QSignalSpy requested(&View, &QWidget::customContextMenuRequested);
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 6),
                            View.viewport()->mapToGlobal(QPoint(5, 6)));
    QApplication::sendEvent(View.viewport(), &event);
    ASSERT_EQ(requested.count(), 1);
    EXPECT_EQ(requested.at(0).at(0).toPoint(), QPoint(5, 6));
}
