#include "mqLongListPager.h"

#include "mqMString.h"

#include <QSet>

#include <algorithm>

namespace {

// A text that sorts just before s and after every name below s, so that a server listing the
// entries after it also lists the entries named s.
QString TextBefore(const QString& s)
{
    if (s.isEmpty() || IsCanonicNumber(s))
        return s;
    QString before = s;
    const char16_t last = before.back().unicode();
    before.chop(1);
    if (last > 1) {
        before += QChar(char16_t(last - 1));
        before += QChar(char16_t(0xFFFF));
    }
    return before;
}

// A text that sorts just after s and before every longer name that begins with s.
QString TextAfter(const QString& s)
{
    if (s.isEmpty() || IsCanonicNumber(s))
        return s;
    return s + QChar(char16_t(1));
}

} // namespace

QString TmqLongListPager::KeyOf(const QString& line) const
{
    return FKeyPiece < 1 ? line : Piece(line, FDelimiter, FKeyPiece);
}

QString TmqLongListPager::IdOf(const QString& line) const
{
    return Piece(line, FDelimiter, 1);
}

QStringList TmqLongListPager::Entries(const QStringList& lines) const
{
    QStringList entries;
    for (const QString& line : lines)
        if (!IdOf(line).isEmpty())
            entries.append(line);
    return entries;
}

void TmqLongListPager::Restart(const QString& startText)
{
    FPending = 0;
    FStartText = startText;
    FMoreBefore = !startText.isEmpty();
    FMoreAfter = true;
}

void TmqLongListPager::RestartAtEnd()
{
    FPending = 0;
    FStartText.clear();
    FMoreBefore = true;
    FMoreAfter = false;
}

void TmqLongListPager::Stop()
{
    FPending = 0;
    FMoreBefore = false;
    FMoreAfter = false;
}

bool TmqLongListPager::Request(const QStringList& window, int direction, QString* startText)
{
    direction = direction > 0 ? 1 : -1;
    if (FPending || (direction > 0 ? !FMoreAfter : !FMoreBefore))
        return false;
    const qsizetype n = window.size();
    // Each page starts at the name it joins, so that entries sharing that name are not lost
    // where a page ended among them.
    QString start;
    if (n > 0) {
        const qsizetype edge = direction > 0 ? n - 1 : 0;
        const QString key = KeyOf(window.at(edge));
        start = direction > 0 ? TextBefore(key) : TextAfter(key);
        // No text lies just beside a number: the window's nearest other name does.
        if (IsCanonicNumber(key)) {
            qsizetype i = edge;
            while (i >= 0 && i < n && KeyOf(window.at(i)) == key)
                i -= direction;
            if (i >= 0 && i < n)
                start = KeyOf(window.at(i));
        }
    } else
        start = direction > 0 ? TextBefore(FStartText) : FStartText;
    FPending = direction;
    *startText = start;
    return true;
}

QStringList TmqLongListPager::Join(const QStringList& window, const QStringList& lines,
                                   int* direction)
{
    const int dir = FPending ? FPending : 1;
    FPending = 0;
    *direction = dir;
    QStringList page = Entries(lines);
    // A page before the window may come nearest first.
    if (dir < 0 && page.size() > 1 && MCollate(KeyOf(page.first()), KeyOf(page.last())) > 0)
        std::reverse(page.begin(), page.end());
    const bool shortPage = page.size() < FPageSize;

    // Only lines beyond the join belong to the page; lines of the window whose keys reach into
    // the page may come again.
    const qsizetype n = window.size();
    if (n > 0) {
        const QString edge = KeyOf(window.at(dir > 0 ? n - 1 : 0));
        page.removeIf([&](const QString& line) {
            const int c = MCollate(KeyOf(line), edge);
            return dir > 0 ? c < 0 : c > 0;
        });
    }
    QSet<QString> seen;
    if (!page.isEmpty() && n > 0) {
        if (dir > 0) {
            const QString first = KeyOf(page.first());
            for (qsizetype i = n - 1; i >= 0 && MCollate(KeyOf(window.at(i)), first) >= 0; --i)
                seen.insert(IdOf(window.at(i)));
        } else {
            const QString last = KeyOf(page.last());
            for (qsizetype i = 0; i < n && MCollate(KeyOf(window.at(i)), last) <= 0; ++i)
                seen.insert(IdOf(window.at(i)));
        }
    }
    QStringList fresh;
    for (const QString& line : page) {
        const QString id = IdOf(line);
        if (seen.contains(id))
            continue;
        seen.insert(id);
        fresh.append(line);
    }
    if (shortPage || fresh.isEmpty())
        (dir > 0 ? FMoreAfter : FMoreBefore) = false;
    return fresh;
}

bool TmqLongListPager::Covers(const QStringList& window, const QString& text) const
{
    if (window.isEmpty())
        return !FMoreBefore && !FMoreAfter;
    return (!FMoreBefore || MCollate(KeyOf(window.first()), text) <= 0) &&
           (!FMoreAfter || MCollate(KeyOf(window.last()), text) >= 0);
}

int TmqLongListPager::FirstAtOrAfter(const QStringList& window, const QString& text) const
{
    const auto at = std::partition_point(window.cbegin(), window.cend(), [&](const QString& line) {
        return MCollate(KeyOf(line), text) < 0;
    });
    return at == window.cend() ? -1 : static_cast<int>(at - window.cbegin());
}
