// The find of TmqReportView: the matches of the find text, the current one and moving between
// them.

#include "mqReportView.h"

#include "mqReportFind.h"

#include <QScrollBar>

#include <algorithm>

// RunFind() works from FFind, so the finder must be replaced, or dropped for an empty text, before
// the call.
void TmqReportView::SetFindText(const QString& text, bool matchCase)
{
    if (text.isEmpty())
        FFind.reset();
    else
        FFind = std::make_unique<TReportFind>(text, matchCase);
    RunFind();
}

void TmqReportView::RunFind()
{
    const bool hadMatch = FCurrentMatch >= 0;
    FMatches.clear();
    FCurrentMatch = -1;
    FMatchesCapped = false;
    if (FFind) {
        // Asking for one match more than is kept tells a full list from a capped one: 10,000,000
        // results are complete, 10,000,001 mean there are more, and the extra one is dropped.
        FMatches = FFind->FindAll(FReport, kMaxMatches + 1);
        FMatchesCapped = FMatches.size() > kMaxMatches;
        if (FMatchesCapped)
            FMatches.resize(kMaxMatches);
        if (!FMatches.empty()) {
            // The first match at or after the top line.
            const qsizetype top = FReport.LineStart(TopLine());
            // The matches are byte offsets in the whole report, and the binary search needs them
            // ascending. With matches at 40, 90 and 200 and a top line starting at byte 90, it
            // picks index 1; with none left below, the find wraps to the first.
            const auto it = std::lower_bound(FMatches.begin(), FMatches.end(), top);
            ShowMatch(it == FMatches.end() ? 0 : static_cast<int>(it - FMatches.begin()));
        }
    }
    // The previous match was the selection: with no match now, nothing stays marked.
    if (hadMatch && FCurrentMatch < 0)
        FAnchor = FCursor;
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
    ShowMatch((FCurrentMatch + 1) % MatchCount());
    emit FindChanged();
}

void TmqReportView::FindPrevious()
{
    if (FMatches.empty())
        return;
    // Adding the count before subtracting keeps the remainder from going negative: from match 0 of
    // 5, (0 + 5 - 1) % 5 is 4.
    ShowMatch((FCurrentMatch + MatchCount() - 1) % MatchCount());
    emit FindChanged();
}

// Matches are counted in bytes, the selection in UTF-16 units, so the text before the match and
// the match itself are decoded and measured. In "né x" the x is at byte 4 but column 3.
std::pair<int, int> TmqReportView::MatchColumns(QByteArrayView line, qsizetype at) const
{
    const qsizetype length = std::min(FFind->Length(), line.size() - at);
    return {static_cast<int>(TReportText::Decode(line.first(at)).size()),
            static_cast<int>(TReportText::Decode(line.sliced(at, length)).size())};
}

// Needs a valid index into FMatches. It does not emit FindChanged; its callers do that once they
// are done.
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
    if (x < hbar->value() || right > hbar->value() + viewport()->width())
        hbar->setValue(std::max(0, x - viewport()->width() / 3));
    viewport()->update();
}
