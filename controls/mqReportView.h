#pragma once

// The report pane: a read-only plain-text view of a report held as UTF-8 with a line index.
// Only the visible lines are converted and painted, so a report of a million lines opens about
// as fast as its bytes can be read.

#include "mqCommaText.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QByteArrayView>
#include <QFont>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

class QPainter;
class QTextLayout;
class TReportFind;

// Gives every report pane an accessible interface: a read-only multi-line text whose text is
// the lines in sight, with the cursor on its current line (mqReportViewAccessible.cpp). The
// pane calls it; calling it again does nothing.
void InstallReportViewAccessibility();

// The fixed-pitch font reports are shown in: Courier New where it is installed, otherwise the
// first fixed-pitch family found; 11 pixels high.
QFont ReportFont();

class TmqReportView final : public QAbstractScrollArea
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TmqReportView)

public:
    explicit TmqReportView(QWidget* parent = nullptr);
    ~TmqReportView() override;

    // Replaces the lines and scrolls to the top left; the selection is dropped.
    void SetReport(TReportText text);
    void SetCommaText(QByteArrayView utf8) { SetReport(ReadCommaText(utf8)); }
    void Clear() { SetReport(TReportText()); }

    const TReportText& Report() const { return FReport; }
    QStringList Lines() const { return FReport.Lines(); }
    // Every line followed by CR LF, as printed and exported.
    QString Text() const { return FReport.Text(); }
    int LineCount() const { return FReport.LineCount(); }

    void ScrollToTop();
    // The first line shown.
    int TopLine() const;
    // Makes line the first shown, as far as the scroll range allows.
    void ScrollToLine(int line);
    // Lines that fit in the viewport.
    int VisibleLineCount() const;

    void SelectAll();
    bool HasSelection() const;
    // The selected text, lines separated by "\n".
    QString SelectedText() const;
    // Puts the selected text on the clipboard; nothing when nothing is selected.
    void Copy() const;

    // Lines equal to marker end a page: they are shown as a rule with the number of the page
    // that follows, and stay in the text as they are. An empty marker breaks no pages.
    void SetPageBreak(const QByteArray& marker);
    bool HasPageBreaks() const { return !FBreakLines.empty(); }
    bool IsPageBreak(int line) const;
    // Pages: one more than the break lines, unless the last line is one.
    int PageCount() const;
    // The page (from 1) line is on; a break line belongs to the page it starts.
    int PageOfLine(int line) const;
    // Scrolls page (from 1) to the top.
    void GoToPage(int page);
    // "Page n of m" for the top line, or "Line n of m" in a report without page breaks.
    QString PositionText() const;

    // Finds text in the report; every match is highlighted, and the first at or below the top
    // line becomes the current one (selected and scrolled into view). Empty text finds nothing.
    void SetFindText(const QString& text, bool matchCase);
    int MatchCount() const { return static_cast<int>(FMatches.size()); }
    // The current match (from 0), -1 when there is none.
    int CurrentMatch() const { return FCurrentMatch; }
    // True when there were more matches than are kept (kMaxMatches).
    bool MatchesCapped() const { return FMatchesCapped; }
    // The line of the current match; -1 when there is none.
    int CurrentMatchLine() const;
    // Go to the next and previous match, round from the end to the start.
    void FindNext();
    void FindPrevious();

    static constexpr size_t kMaxMatches = 10'000'000;

    // The line the keyboard cursor is on (from 0).
    int CursorLine() const { return FCursor.Line; }

signals:
    // The top line moved or the report changed: the new PositionText().
    void PositionChanged(const QString& text);
    // The matches or the current match changed.
    void FindChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    // A place in the text: line and UTF-16 offset in that line.
    struct TTextPos
    {
        int Line = 0;
        int Col = 0;
        friend bool operator==(const TTextPos&, const TTextPos&) = default;
        friend auto operator<=>(const TTextPos&, const TTextPos&) = default;
    };

    // Space between the viewport's left edge and the text.
    static constexpr int kMargin = 2;

    // What a line shows: control characters and line separators become blanks so that a line
    // always paints as one line; offsets stay those of the line.
    QString DisplayLine(int line) const;
    void UpdateMetrics();
    void UpdateScrollBars();
    void WidenTo(int width);
    // Lays out what can be seen of a line; returns the offset of the first character laid out.
    int LayOutLine(QTextLayout& layout, const QString& text) const;
    TTextPos PosAt(QPoint viewportPos) const;
    void ScrollToVisible(QPoint viewportPos);

    void IndexPageBreaks();
    void RunFind();
    void ShowMatch(int match);
    // Where a match at byte at of line starts and how long it is, in UTF-16 units.
    std::pair<int, int> MatchColumns(QByteArrayView line, qsizetype at) const;
    void PaintPageBreak(QPainter& painter, int line, int y);

    TReportText FReport;
    QByteArray FBreak;
    std::vector<int> FBreakLines;
    std::unique_ptr<TReportFind> FFind;
    std::vector<qsizetype> FMatches;
    int FCurrentMatch = -1;
    bool FMatchesCapped = false;
    int FLineHeight = 1;
    int FCharWidth = 1;
    qreal FAdvance = 1;
    qreal FTabWidth = 8;
    // Widest line in pixels: an upper bound from byte lengths, widened when a painted line
    // turns out wider (tabs, wide glyphs).
    int FContentWidth = 0;
    int FMaxLineBytes = 0;
    TTextPos FAnchor;
    TTextPos FCursor;
    bool FSelecting = false;
    // While a drag selection is held outside the viewport, the view keeps scrolling.
    QBasicTimer FDragScroll;
    QPoint FDragPos;
};
