// The Print Fields tab: print items with their column widths and the total report width.

#include "mqfrCriteria5.h"

#include "mqFixedColours.h"
#include "mqHost.h"
#include "mqListBox.h"
#include "mqMString.h"
#include "mqWHealthMRUtil.h"
#include "mqWidthSpinBox.h"
#include "ui_mqfrCriteria5.h"

#include <QApplication>
#include <QBoxLayout>
#include <QHash>
#include <QLabel>
#include <QSignalBlocker>

#include <algorithm>

namespace {

const QString kCaret = QStringLiteral("^");

// A number read from a piece; fallback when it is missing or not a number.
int WidthOf(const QString& text, int fallback)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    // " 12 " gives 12; an empty text or "abc" gives the fallback.
    return ok ? n : fallback;
}

const QString kSavedNoteName = QStringLiteral("lblValueSaved");

// The line beside Save Value that says the width was filed: made at the first save, emptied
// as soon as the width or the field changes.
void ShowSavedNote(QPushButton* button, const QString& text)
{
    QWidget* row = button->parentWidget();
    // Found again by its name, so each row gets one label however often a width is saved.
    auto* note = row->findChild<QLabel*>(kSavedNoteName, Qt::FindDirectChildrenOnly);
    if (!note) {
        if (text.isEmpty())
            return;
        note = new QLabel(row);
        note->setObjectName(kSavedNoteName);
        if (auto* layout = qobject_cast<QBoxLayout*>(row->layout()))
            layout->insertWidget(layout->indexOf(button) + 1, note);
    }
    note->setText(text);
}

// The index of the list's line whose identifier is id; -1 when none.
int IndexOfID(const TmqListBox* list, const QString& id)
{
    for (int i = 0; i < list->Count(); ++i)
        if (list->GetStrID(i) == id)
            return i;
    return -1;
}

} // namespace

// Loads the list once. On later visits it is no longer empty, sum stays 0 and the total is not
// counted twice.
void TfrCriteria5::tsPrintShow()
{
    int sum = 0;
    // Without a working entry nothing could be filed: the list stays empty.
    if (FUi->lbPrintItems->Count() == 0 && !FTmpFileIEN.isEmpty()) {
        // While this is set, lbPrintItemsClickCheck only shows the line checked; without it, each
        // stored item would be filed again as it is loaded.
        FLoadingLists = true;
        FUi->lbPrintItems->Items().SetLines(GetOfferedItems(QStringLiteral("P"), ReportTypeCode()));
        // Runs parallel to the list, one width per line, with "0" for an unchecked one. The
        // handlers index it by line and rely on equal lengths.
        FPrintWidths = QStringList(FUi->lbPrintItems->Count(), QStringLiteral("0"));
        const QStringList stored = GetStoredItems(FTmpFileIEN, u'P');
        // Has to follow the loading of the lines, because it drops each stored field that has no
        // line.
        LoadPrintOrder(stored);
        for (const QString& line : stored) {
            const int i = FUi->lbPrintItems->SelectByID(Piece(line, kCaret, 1));
            if (i < 0)
                continue;
            FUi->lbPrintItems->SetChecked(i, true);
            const int width = WidthOf(Piece(line, kCaret, 2), 0);
            FPrintWidths[i] = QString::number(width);
            // Blocked so that spnWidthChange does not take a loaded width for an edit and enable
            // Save Value.
            const QSignalBlocker block(FUi->spnWidth);
            FUi->spnWidth->setValue(width);
            sum += width;
        }
        FLoadingLists = false;
    }
    FTotalWidth += sum;
    ShowTotalWidth();
}

void TfrCriteria5::lbPrintItemsClick()
{
    const int i = FUi->lbPrintItems->ItemIndex();
    {
        const QSignalBlocker block(FUi->spnWidth);
        // With no current line the index is -1, value() gives an empty text and the box shows 0.
        FUi->spnWidth->setValue(WidthOf(FPrintWidths.value(i), 0));
    }
    FUi->spnWidth->setEnabled(i >= 0 && FUi->lbPrintItems->GetChecked(i));
    FUi->btnSaveValue->setEnabled(false);
    ShowSavedNote(FUi->btnSaveValue, QString());
    ShowWidthBounds(false);
    FUi->pnlWidth->setVisible(true);
}

void TfrCriteria5::lbPrintItemsClickCheck(int index)
{
    // ResyncPrintItems sets marks to match the entry; handling those here would file or delete the
    // items once more.
    if (FQuietChecks)
        return;
    if (FLoadingLists) {
        lbPrintItemsClick();
        return;
    }
    if (index < 0 || index >= FPrintWidths.size())
        return;
    TmqListBox* list = FUi->lbPrintItems;
    // A click on a check mark leaves the line unselected: the width editor works on the
    // current line, so the line toggled becomes it.
    list->SetItemIndex(index);
    ShowSavedNote(FUi->btnSaveValue, QString());
    const QString item = list->GetStrID(index);
    TFilingResult result;
    if (list->GetChecked(index)) {
        {
            const QSignalBlocker block(FUi->spnWidth);
            // The default within the bounds of a width.
            FUi->spnWidth->setValue(std::clamp(WidthOf(Piece(list->Items()[index], kCaret, 3), 2),
                                               TmqWidthSpinBox::Lower(), TmqWidthSpinBox::Upper()));
        }
        const int width = FUi->spnWidth->value();
        ShowWidthBounds(false);
        FUi->spnWidth->setEnabled(true);
        FUi->pnlWidth->setVisible(true);
        FUi->btnSaveValue->setEnabled(false);
        // The line held "0" until now, so the total simply grows by the width: 32 and a new column
        // of 15 make 47. Unchecking takes off the width recorded here.
        FPrintWidths[index] = QString::number(width);
        FTotalWidth += width;
        ShowTotalWidth();
        FEntryParams.Clear();
        FEntryParams.Add(QStringLiteral("1"), QString::number(width));
        result = UpdateTmpItem(mqUser(), FTmpFileIEN, item, u'P', FEntryParams);
        // Waits for acceptance, because SyncPrintOrder may file an order naming this field.
        if (result.Accepted)
            SyncPrintOrder();
    } else {
        result = DeleteTmpItem(FTmpFileIEN, item, u'P');
        FUi->btnSaveValue->setEnabled(false);
        FUi->spnWidth->setEnabled(false);
        FUi->pnlWidth->setVisible(false);
        // Subtracted before the width is reset to "0" below; the other way round, the total would
        // keep the removed column.
        FTotalWidth -= WidthOf(FPrintWidths.at(index), 0);
        ShowTotalWidth();
        FPrintWidths[index] = QStringLiteral("0");
        SyncPrintOrder();
    }
    // Filed stands first so that it runs for each result, gathered or not. During a gathering the
    // resync is left to the method that opened it, which does it once for all the lines.
    if (!Filed(result) && FGatherDepth == 0)
        ResyncPrintItems();
}

void TfrCriteria5::spnWidthChange()
{
    // Any change of the box counts as the user's, which is why the methods here that set it block
    // its signals first.
    FUi->btnSaveValue->setEnabled(true);
    ShowSavedNote(FUi->btnSaveValue, QString());
    ShowWidthBounds(false);
}

void TfrCriteria5::ShowWidthBounds(bool outOfBounds)
{
    FUi->lblWidthBounds->setText(QStringLiteral("(%1 to %2)")
                                     .arg(TmqWidthSpinBox::Lower())
                                     .arg(TmqWidthSpinBox::Upper()));
    QLabel* line = FUi->lblWidthMessage;
    line->setText(outOfBounds ? QStringLiteral("Not saved: a column width is %1 to %2.")
                                    .arg(TmqWidthSpinBox::Lower())
                                    .arg(TmqWidthSpinBox::Upper())
                              : QString());
    // Taken from the application and not from the label, whose own text colour an earlier call has
    // already replaced.
    const QPalette app = QApplication::palette(line);
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, WarningTextColour(app, QPalette::Window));
    line->setPalette(palette);
}

void TfrCriteria5::acAdjustTWExecute()
{
    const int i = FUi->lbPrintItems->ItemIndex();
    if (i < 0 || i >= FPrintWidths.size())
        return;
    // Swaps the old width for the new one: a total of 47 with the column going from 15 to 20
    // becomes 52. Nothing is filed here; btnSaveValueClick does that next.
    FTotalWidth -= WidthOf(FPrintWidths.at(i), 0);
    FPrintWidths[i] = QString::number(FUi->spnWidth->value());
    FTotalWidth += FUi->spnWidth->value();
    ShowTotalWidth();
}

void TfrCriteria5::btnSaveValueClick()
{
    const int i = FUi->lbPrintItems->ItemIndex();
    if (i < 0 || i >= FPrintWidths.size())
        return;
    // A width out of bounds is said and kept as typed, not changed into another one.
    if (!FUi->spnWidth->InBounds()) {
        ShowWidthBounds(true);
        return;
    }
    // Has to come before the parameters are built: the action writes the box's width into
    // FPrintWidths, from which the filing takes it.
    FUi->acAdjustTW->trigger();
    FEntryParams.Clear();
    FEntryParams.Add(QStringLiteral("1"), FPrintWidths.at(i));
    const TFilingResult result =
        UpdateTmpItem(mqUser(), FTmpFileIEN, FUi->lbPrintItems->GetStrID(i), u'P', FEntryParams);
    // Switched off whatever the outcome: an accepted width is no longer unsaved, and after a
    // refusal ResyncPrintItems puts the filed one back into the box.
    FUi->btnSaveValue->setEnabled(false);
    if (Filed(result))
        ShowSavedNote(FUi->btnSaveValue, QStringLiteral("Saved."));
    else
        ResyncPrintItems();
}

void TfrCriteria5::ckbPUnSelClick()
{
    if (!FUi->ckbPUnSel->isChecked())
        return;
    // Comparing the count before and after tells whether any of the deletions was refused.
    const int refusals = FRefusalCount;
    {
        // The inner block ends the gathering before the resync below.
        const TRefusalGathering gathering(this);
        UncheckAllExcept(FUi->lbPrintItems, -1, true);
    }
    FUi->ckbPUnSel->setChecked(false);
    FUi->pnlWidth->setVisible(false);
    // With no column left, only the 2 spaces of margin remain; ResyncPrintItems starts from the
    // same figure.
    FTotalWidth = 2;
    ShowTotalWidth();
    if (FRefusalCount != refusals)
        ResyncPrintItems();
}

void TfrCriteria5::rgMarginClick()
{
    ShowTotalWidth();
}

// Makes the tab match the entry again after a refusal: marks, widths, total and order are rebuilt
// from what the server holds, and nothing is filed.
void TfrCriteria5::ResyncPrintItems()
{
    TmqListBox* list = FUi->lbPrintItems;
    if (list->Count() == 0)
        return;
    QHash<QString, int> stored;
    const QStringList lines = GetStoredItems(FTmpFileIEN, u'P');
    for (const QString& line : lines)
        stored.insert(Piece(line, kCaret, 1), WidthOf(Piece(line, kCaret, 2), 0));
    FQuietChecks = true;
    FTotalWidth = 2;
    for (int i = 0; i < list->Count(); ++i) {
        const auto it = stored.constFind(list->GetStrID(i));
        list->SetChecked(i, it != stored.constEnd());
        const int width = it != stored.constEnd() ? *it : 0;
        FPrintWidths[i] = QString::number(width);
        FTotalWidth += width;
    }
    FQuietChecks = false;
    // Comes after the marks and replaces the order too, so a refused move also goes back to its
    // old place.
    LoadPrintOrder(lines);
    const int current = list->ItemIndex();
    {
        const QSignalBlocker block(FUi->spnWidth);
        FUi->spnWidth->setValue(WidthOf(FPrintWidths.value(current), 0));
    }
    FUi->spnWidth->setEnabled(current >= 0 && list->GetChecked(current));
    FUi->btnSaveValue->setEnabled(false);
    ShowTotalWidth();
}

// ---- Print order

void TfrCriteria5::LoadPrintOrder(const QStringList& stored)
{
    TmqListBox* list = FUi->lbPrintItems;
    FPrintOrder.clear();
    FPrintOrderFiled = false;
    for (const QString& line : stored) {
        const QString id = Piece(line, kCaret, 1);
        // Leaves out fields that are not offered and repeated ones, so each id stands once in the
        // order.
        if (IndexOfID(list, id) < 0 || FPrintOrder.contains(id))
            continue;
        FPrintOrder << id;
        // One line with a third piece is enough for the whole order to count as filed.
        if (!Piece(line, kCaret, 3).isEmpty())
            FPrintOrderFiled = true;
    }
    // Without a filed order the report prints by name, as the list is sorted.
    if (!FPrintOrderFiled) {
        QStringList byName;
        for (int i = 0; i < list->Count(); ++i)
            if (FPrintOrder.contains(list->GetStrID(i)))
                byName << list->GetStrID(i);
        FPrintOrder = byName;
    }
    ShowPrintOrder();
}

void TfrCriteria5::SyncPrintOrder()
{
    TmqListBox* list = FUi->lbPrintItems;
    // As long as no order was filed, the checked lines are simply taken in list order and nothing
    // is sent.
    if (!FPrintOrderFiled) {
        FPrintOrder.clear();
        for (int i = 0; i < list->Count(); ++i)
            if (list->GetChecked(i))
                FPrintOrder << list->GetStrID(i);
        ShowPrintOrder();
        return;
    }
    // Keeps the filed order of the fields still checked and puts new ones at the end: from C, A,
    // B, unchecking A leaves C, B, and checking D then gives C, B, D.
    QStringList order;
    for (const QString& id : std::as_const(FPrintOrder)) {
        const int i = IndexOfID(list, id);
        if (i >= 0 && list->GetChecked(i))
            order << id;
    }
    bool added = false;
    for (int i = 0; i < list->Count(); ++i)
        if (list->GetChecked(i) && !order.contains(list->GetStrID(i))) {
            order << list->GetStrID(i);
            added = true;
        }
    FPrintOrder = order;
    ShowPrintOrder();
    // The entry still names a removed field at its old place: one chosen again is put at the
    // end by filing the order again.
    if (added)
        FilePrintOrder();
}

void TfrCriteria5::FilePrintOrder()
{
    FEntryParams.Clear();
    // The whole order goes as one list of identifiers, such as "3,1,2", so each filing replaces
    // the last.
    FEntryParams.Add(QStringLiteral(".12"), FPrintOrder.join(u','));
    if (!Filed(FileTmpEntry(FTmpFileIEN, FEntryParams)) && FGatherDepth == 0)
        ResyncPrintItems();
}

void TfrCriteria5::ShowPrintOrder()
{
    QListWidget* order = FUi->lbPrintOrder;
    // Remembered before clear() drops the selection.
    const int row = order->currentRow();
    const QSignalBlocker block(order);
    order->clear();
    for (const QString& id : std::as_const(FPrintOrder)) {
        const int i = IndexOfID(FUi->lbPrintItems, id);
        order->addItem(i < 0 ? id : FUi->lbPrintItems->GetDisplayText(i));
    }
    // Stays on the same row or moves to the new last one: row 4 with four rows left becomes 3, and
    // an emptied list gives -1, no row.
    order->setCurrentRow(std::min(row, order->count() - 1));
    // Called by hand, since the blocked signals did not report the new row to the move buttons.
    lbPrintOrderChange();
}

void TfrCriteria5::lbPrintOrderChange()
{
    const int row = FUi->lbPrintOrder->currentRow();
    // Rows count from 0; with a single field both buttons are off.
    FUi->btnMoveUp->setEnabled(row > 0);
    FUi->btnMoveDown->setEnabled(row >= 0 && row < FUi->lbPrintOrder->count() - 1);
}

void TfrCriteria5::btnMoveUpClick()
{
    MovePrintField(-1);
}

void TfrCriteria5::btnMoveDownClick()
{
    MovePrintField(1);
}

void TfrCriteria5::MovePrintField(int by)
{
    const int row = FUi->lbPrintOrder->currentRow();
    const int to = row + by;
    if (row < 0 || to < 0 || to >= FPrintOrder.size())
        return;
    FPrintOrder.move(row, to);
    // From now on SyncPrintOrder keeps this order instead of going back to the list's.
    FPrintOrderFiled = true;
    {
        const QSignalBlocker block(FUi->lbPrintOrder);
        // Set before ShowPrintOrder, which keeps the row it finds, so the selection follows the
        // moved field and it can be moved again.
        FUi->lbPrintOrder->setCurrentRow(to);
    }
    ShowPrintOrder();
    FilePrintOrder();
}
