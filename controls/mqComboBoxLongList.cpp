// The combo box as a long list: the window of the server file, the pages it asks for and
// joins, and the lookup of typed text, moving the window where it does not cover it.

#include "mqComboBox.h"

#include "mqComboBoxModel.h"

#include <QListView>

void TmqComboBox::InitLongList(const QString& startText)
{
    StartWindow(startText, false);
}

void TmqComboBox::StartWindow(const QString& startText, bool atEnd)
{
    FLongList = true;
    FStarted = true;
    FPaging = true;
    if (atEnd)
        FPager.RestartAtEnd();
    else
        FPager.Restart(startText);
    FModel->Reset({});
    FView->selectionModel()->clear();
    if (FLastIndex != -1) {
        FLastIndex = -1;
        emit OnChange();
    }
    RequestPage(1);
    RequestPage(-1);
    FillView();
}

void TmqComboBox::GoToEdge(int direction)
{
    if (FLongList && (direction > 0 ? FPager.MoreAfter() : FPager.MoreBefore()))
        StartWindow(QString(), direction > 0);
    if (Count() > 0)
        SetCurrent(direction > 0 ? Count() - 1 : 0, true);
}

void TmqComboBox::ReloadLongList()
{
    if (!FLongList || !FPaging)
        return;
    // Not in the middle of fetching a page: the page that comes would join the new window.
    if (FInRequest) {
        FReloadWanted = true;
        return;
    }
    const int i = GetItemIndex();
    const QString id = i >= 0 ? GetStrID(i) : QString();
    // The window starts again where the user was: at the current entry, else at the text.
    const QString start = i >= 0 ? FPager.KeyOf(Line(i)) : GetText();
    const QString text = GetText();
    InitLongList(start);
    if (!id.isEmpty())
        for (int j = 0; j < Count(); ++j)
            if (GetStrID(j) == id) {
                SetCurrent(j, false);
                break;
            }
    SetText(text);
}

void TmqComboBox::RequestPage(int direction)
{
    QString start;
    if (!FLongList || FInRequest || !FPager.Request(FModel->FLines, direction, &start))
        return;
    FInRequest = true;
    emit OnNeedData(start, direction > 0 ? 1 : -1, direction > 0 ? Count() : 0);
    FInRequest = false;
    // A reconnect told while the page was fetched (from a box the failed call showed).
    if (FReloadWanted) {
        FReloadWanted = false;
        ReloadLongList();
    }
}

void TmqComboBox::ForDataUse(const QStringList& lines)
{
    if (!FLongList) {
        // A short list takes the lines as they come.
        FPager.Forget();
        FModel->Append(FPager.Entries(lines));
        return;
    }
    int direction = 1;
    const QStringList fresh = FPager.Join(FModel->FLines, lines, &direction);
    if (direction > 0) {
        FModel->Append(fresh);
        return;
    }
    const QModelIndex top = FView->indexAt(QPoint(1, 1));
    const bool wasInRequest = FInRequest;
    FInRequest = true;
    FModel->Prepend(fresh);
    if (FLastIndex >= 0)
        FLastIndex += static_cast<int>(fresh.size());
    if (top.isValid() && !fresh.isEmpty())
        FView->scrollTo(FModel->index(top.row() + static_cast<int>(fresh.size())),
                        QAbstractItemView::PositionAtTop);
    FInRequest = wasInRequest;
}

// Asks for pages until the visible list is full or the file ends.
void TmqComboBox::FillView()
{
    if (!FLongList || !FView->isVisible())
        return;
    const int rowHeight =
        qMax(1, FView->sizeHintForRow(0) > 0 ? FView->sizeHintForRow(0) : fontMetrics().height());
    const int visibleRows = FView->viewport()->height() / rowHeight + 1;
    while (FPager.MoreAfter() && !FPager.Pending() && Count() <= visibleRows) {
        const int before = Count();
        RequestPage(1);
        if (Count() == before)
            break;
    }
}

bool TmqComboBox::Covers(const QString& text) const
{
    return !FLongList || FPager.Covers(FModel->FLines, text);
}

int TmqComboBox::FirstAtOrAfter(const QString& text) const
{
    if (!FLongList) {
        // A short list need not be sorted: the first line whose shown text begins with it.
        for (int i = 0; i < Count(); ++i)
            if (GetItemText(i).startsWith(text, Qt::CaseInsensitive))
                return i;
        return -1;
    }
    return FPager.FirstAtOrAfter(FModel->FLines, text);
}

// The line of a long list that typed text leads to, the window moved there when it does not
// cover it. Names are kept in capitals, so text typed in small letters is looked up in
// capitals first; as typed only when that finds no name beginning with it, and the capitals'
// place is kept when neither does.
int TmqComboBox::FindTyped(const QString& text)
{
    const auto lookUp = [this](const QString& key) {
        if (!Covers(key))
            InitLongList(key);
        return FirstAtOrAfter(key);
    };
    const auto begins = [this, &text](int i) {
        return i >= 0 && GetItemText(i).startsWith(text, Qt::CaseInsensitive);
    };
    const QString upper = text.toUpper();
    const int i = lookUp(upper);
    if (upper == text || begins(i))
        return i;
    const int j = lookUp(text);
    return begins(j) ? j : lookUp(upper);
}
