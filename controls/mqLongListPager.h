#pragma once

// The paging of a long list, without a widget: a window of a sorted server file, fetched a
// page at a time before or after it.
//
// Request gives the start text of the next page in a direction: a text just before (or after)
// the sort key of the line the page joins, so that entries sharing that name come again
// whether the server counts the start text in or not; a restart at a typed text asks from just
// before it, so that an entry of exactly that name is listed too. Join takes the page that came
// and gives the lines new to the window: lines on the window's side of the join and IDs already
// in the window are dropped (an ID is piece 1; lines without one are no entries), and a page
// before the window may come nearest first. A direction is not asked again once a page came
// back shorter than PageSize or brought nothing new. Sort keys, one piece of a line, compare as
// M collates subscripts.

#include <QString>
#include <QStringList>

class TmqLongListPager final
{
public:
    QString Delimiter() const { return FDelimiter; }
    void SetDelimiter(const QString& delimiter) { FDelimiter = delimiter; }
    // The piece a line is ordered by; 0 orders by the whole line.
    void SetKeyPiece(int piece) { FKeyPiece = piece; }
    int PageSize() const { return FPageSize; }
    void SetPageSize(int size) { FPageSize = qMax(1, size); }

    QString KeyOf(const QString& line) const;
    QString IdOf(const QString& line) const;
    // The lines that are entries: those with an ID.
    QStringList Entries(const QStringList& lines) const;

    // An empty window placed at startText: entries after it are wanted, and entries before it
    // unless it is empty.
    void Restart(const QString& startText);
    // An empty window placed after the last entry: entries before it are wanted, asked for
    // from an empty start text backwards (the server's last page).
    void RestartAtEnd();
    // Nothing more is wanted in either direction.
    void Stop();
    // Forgets a page asked for but not joined.
    void Forget() { FPending = 0; }
    bool MoreBefore() const { return FMoreBefore; }
    bool MoreAfter() const { return FMoreAfter; }
    bool Pending() const { return FPending != 0; }

    // The start text of the page in direction (1 after the window, -1 before it), marked as
    // asked for; false when that direction has ended or a page is already asked for.
    bool Request(const QStringList& window, int direction, QString* startText);
    // The lines of page new to window, in file order, to go after the window (*direction 1) or
    // before it (-1) as the page asked for wants; a page nobody asked for goes after it.
    QStringList Join(const QStringList& window, const QStringList& page, int* direction);

    // Whether the entries at text lie in the window or beyond a direction that has ended.
    bool Covers(const QStringList& window, const QString& text) const;
    // The first line of window whose key is not below text; -1 when there is none.
    int FirstAtOrAfter(const QStringList& window, const QString& text) const;

private:
    QString FDelimiter = QStringLiteral("^");
    int FKeyPiece = 0;
    int FPageSize = 30;
    bool FMoreBefore = false;
    bool FMoreAfter = false;
    int FPending = 0; // direction of the page asked for, 0 for none
    QString FStartText;
};
