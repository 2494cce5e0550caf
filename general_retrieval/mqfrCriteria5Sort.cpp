// The Sort Field and Summary tabs.

#include "mqfrCriteria5.h"

#include "mqFMDate.h"
#include "mqListBox.h"
#include "mqMString.h"
#include "mqWHealthMRUtil.h"
#include "ui_mqfrCriteria5.h"

#include <QTextCursor>
#include <QTimer>

namespace {

const QString kCaret = QStringLiteral("^");
const QString kCrlf = QStringLiteral("\r\n");

// A stored FileMan date in the display form; empty when it is none.
QString DateText(const QString& stored)
{
    // The condition runs before either branch, so date is already filled when DefaultDateFormat
    // reads it.
    TFMDate date = 0;
    return ParseFMDateStr(stored, &date) ? DefaultDateFormat(date) : QString();
}

} // namespace

// Fills the list once: a later call finds rows and returns, so tsSummaryShow can call this freely
// without filing again. Checking a row while FLoadingLists is set runs lbSortItemsClickCheck,
// lbSortItemsClick and then FileSortItem.
void TfrCriteria5::tsSortShow()
{
    // Without a working entry nothing could be filed: the list stays empty.
    if (FUi->lbSortItems->Count() != 0 || FTmpFileIEN.isEmpty())
        return;
    // FileSortItem leaves a refusal alone while FGatherDepth is not 0. Comparing the count after
    // the inner block has closed catches such a refusal, and the list is then put back to the
    // stored field once.
    const int refusals = FRefusalCount;
    {
        const TRefusalGathering gathering(this);
        FLoadingLists = true;
        TmqListBox* list = FUi->lbSortItems;
        list->Items().SetLines(GetOfferedItems(QStringLiteral("R"), ReportTypeCode()));
        if (list->Count() > 0) {
            // The stored field, or the first offered one, is checked and so filed again.
            if (list->SelectByIEN(GetSortField(FTmpFileIEN)) < 0)
                list->SetItemIndex(0);
            list->SetChecked(list->ItemIndex(), true);
            // The check handler returns before its own label update while FLoadingLists is set, so
            // the label is set here.
            FUi->lblSortBy->setText(list->GetDisplayText(list->ItemIndex()));
        }
        FLoadingLists = false;
    }
    if (FRefusalCount != refusals)
        ResyncSortItem();
}

void TfrCriteria5::lbSortItemsClick()
{
    TmqListBox* list = FUi->lbSortItems;
    const int current = list->ItemIndex();
    // The click that checked a mark has chosen its line already.
    if (current < 0 || (FSortCheckFiled >= 0 && FSortCheckFiled == current))
        return;
    UncheckAllExcept(list, current, false);
    list->SetChecked(current, true);
    FileSortItem(current);
}

void TfrCriteria5::lbSortItemsClickCheck(int index)
{
    if (FQuietChecks)
        return;
    if (FLoadingLists) {
        lbSortItemsClick();
        return;
    }
    TmqListBox* list = FUi->lbSortItems;
    if (index < 0 || !list->GetChecked(index))
        return;
    // A mark checked by the user chooses its line, which a click on the mark leaves
    // unselected: it becomes current and is filed, the others unchecked.
    if (list->ItemIndex() != index) {
        list->SetItemIndex(index);
        lbSortItemsClick();
        // A mouse click raises the line's click right after its check; a key raises none.
        FSortCheckFiled = index;
        QTimer::singleShot(0, this, [this] { FSortCheckFiled = -1; });
    }
    FUi->lblSortBy->setText(list->GetDisplayText(index));
}

// Files the row's ID and its display text in one call, so the two cannot be stored from different
// rows. FEntryParams is a shared member and must be cleared first, or pairs left by an earlier
// filing would go along.
void TfrCriteria5::FileSortItem(int index)
{
    TmqListBox* list = FUi->lbSortItems;
    FEntryParams.Clear();
    FEntryParams.Add(QStringLiteral(".07"), list->GetStrID(index));
    FEntryParams.Add(QStringLiteral(".08"), list->GetDisplayText(index));
    if (!Filed(FileTmpEntry(FTmpFileIEN, FEntryParams)) && FGatherDepth == 0)
        ResyncSortItem();
}

// Makes the checks and the label agree with the stored field after a refusal. With 12 stored and
// rows 5, 12 and 7, only the second row ends up checked. A stored 0 means no field, so every check
// is cleared and the label is emptied. The current row is not moved.
void TfrCriteria5::ResyncSortItem()
{
    TmqListBox* list = FUi->lbSortItems;
    const qint64 stored = GetSortField(FTmpFileIEN);
    int shown = -1;
    FQuietChecks = true;
    for (int i = 0; i < list->Count(); ++i) {
        const bool isStored = stored != 0 && list->GetIEN(i) == stored;
        list->SetChecked(i, isStored);
        if (isStored)
            shown = i;
    }
    FQuietChecks = false;
    FUi->lblSortBy->setText(shown < 0 ? QString() : list->GetDisplayText(shown));
}

void TfrCriteria5::AddSummaryLine(const QString& text)
{
    FUi->memSummary->setUpdatesEnabled(false);
    FUi->memSummary->appendPlainText(text);
    FUi->memSummary->setUpdatesEnabled(true);
}

// The first entry whose code matches wins: F in "M:MALE;F:FEMALE" gives FEMALE. Taking pieces 2 to
// 999 keeps colons that belong to the name. An unknown code gives an empty text.
QString TfrCriteria5::LookupCodeName(const QString& code, const QString& codeList)
{
    for (const QString& entry : codeList.split(u';'))
        if (Piece(entry, QStringLiteral(":"), 1) == code)
            return Piece(entry, QStringLiteral(":"), 2, 999);
    return QString();
}

QString TfrCriteria5::ScreenItemValueText(int index)
{
    TmqListBox* list = FUi->lbScreenItems;
    const QString line = list->Items()[index];
    const QString name = list->GetDisplayText(index);
    const QString descriptor = Piece(line, kCaret, 3);
    const QChar kind = descriptor.isEmpty() ? QChar() : descriptor.at(0);
    const QChar variant = descriptor.size() > 2 ? descriptor.at(2) : QChar();
    if (kind == u'J')
        return name;
    if (!QStringLiteral("DFNYQR").contains(kind) || kind.isNull())
        return QString();
    if ((kind == u'Q' || kind == u'R') && variant != u'P' && variant != u'S')
        return QString();
    const QStringList values = GetScreenValues(FTmpFileIEN, list->GetStrID(index));
    const QString first = values.value(0);
    switch (kind.unicode()) {
    case u'D':
        return DateText(Piece(first, kCaret, 1)) + QStringLiteral(" to ") +
               DateText(Piece(first, kCaret, 2));
    case u'F': // a text range reads as a numeric one does
    case u'N':
        return Piece(first, kCaret, 1);
    case u'Y': {
        bool ok = false;
        const int code = Piece(first, kCaret, 1).toInt(&ok);
        if (ok && code == 1)
            return name;
        if (ok && code == 0)
            return QStringLiteral("NO ") + name;
        return QString();
    }
    default:
        break;
    }
    QString text;
    for (const QString& value : values) {
        // Codes of either kind are named; the summary shows a pointer's entry name.
        text += variant == u'P' ? Piece(value, kCaret, 2)
                                : LookupCodeName(Piece(value, kCaret, 1),
                                                 Piece(descriptor, QStringLiteral("|"), 2));
        text += kCrlf;
    }
    return text;
}

bool TfrCriteria5::ScreenHasNoValues(int index)
{
    TmqListBox* list = FUi->lbScreenItems;
    const QString descriptor = Piece(list->Items()[index], kCaret, 3);
    if (descriptor.isEmpty() || !QStringLiteral("QR").contains(descriptor.at(0)) ||
        (descriptor.mid(2, 1) != QLatin1String("P") && descriptor.mid(2, 1) != QLatin1String("S")))
        return false;
    // Only empty lines mean no values, as the pointer editor reads them.
    const QStringList values = GetScreenValues(FTmpFileIEN, list->GetStrID(index));
    return values.join(QString()).remove(u'\r').remove(u'\n').isEmpty();
}

void TfrCriteria5::tsSummaryShow()
{
    // Lists still empty (a saved definition just picked) are filled as their tabs would, so
    // the summary describes what the report will run.
    if (!FTmpFileIEN.isEmpty()) {
        tsScreenShow();
        tsPrintShow();
        tsSortShow();
    }
    FUi->memSummary->clear();
    const QString in3 = QStringLiteral("   ");
    const QString in6 = QStringLiteral("      ");
    AddSummaryLine(QStringLiteral("Selection Criteria:"));
    TmqListBox* screens = FUi->lbScreenItems;
    if (screens->Count() == 0) {
        AddSummaryLine(in3 + QStringLiteral("No Selection Criteria entered!"));
    } else {
        // A value item is known to the server only once its value was saved.
        const QStringList stored = GetStoredItems(FTmpFileIEN, u'S');
        QStringList notApplied;
        for (int i = 0; i < screens->Count(); ++i) {
            if (!screens->GetChecked(i))
                continue;
            const QString name = screens->GetDisplayText(i);
            const QString descriptor = Piece(screens->Items()[i], kCaret, 3);
            const QString kind = descriptor.left(1);
            const QString variant = descriptor.mid(2, 1);
            const bool list = !kind.isEmpty() && QStringLiteral("QR").contains(kind);
            // Items of a kind that is never filed are left out of the report.
            if (kind.isEmpty() || !QStringLiteral("DFJNYQR").contains(kind) ||
                (list && variant != QLatin1String("P") && variant != QLatin1String("S"))) {
                notApplied << name;
                continue;
            }
            if (kind != QLatin1String("J") && !stored.contains(screens->GetStrID(i))) {
                AddSummaryLine(in3 + name + QStringLiteral(" (value not saved)"));
                continue;
            }
            AddSummaryLine(in3 + name);
            if (list && ScreenHasNoValues(i)) {
                AddSummaryLine(in6 + QStringLiteral("(no values: nothing can match)"));
                continue;
            }
            const QString value = ScreenItemValueText(i);
            if (PieceCount(value, kCrlf) == 0) {
                AddSummaryLine(in6 + value);
            } else {
                for (const QString& piece : value.split(kCrlf))
                    if (!piece.isEmpty())
                        AddSummaryLine(in6 + piece);
            }
            // Every screen but a flag's also leaves out the entries with no value at all,
            // whatever values it holds ("NO Pregnant", all communities).
            if (kind != QLatin1String("J"))
                AddSummaryLine(in6 + QStringLiteral("(entries without a value are not included)"));
        }
        if (!notApplied.isEmpty()) {
            AddSummaryLine(QStringLiteral("Not applied:"));
            for (const QString& name : std::as_const(notApplied))
                AddSummaryLine(in3 + name);
        }
    }
    AddSummaryLine(QStringLiteral("REPORT/OUTPUT Type:"));
    AddSummaryLine(in3 + QStringLiteral("PRINT Items Selected:"));
    TmqListBox* print = FUi->lbPrintItems;
    if (print->Count() == 0) {
        AddSummaryLine(in6 + QStringLiteral("No Print Items have been entered!"));
    } else {
        // The chosen fields in the order the report prints them (by name unless ordered).
        for (const QString& id : std::as_const(FPrintOrder))
            for (int i = 0; i < print->Count(); ++i)
                if (print->GetStrID(i) == id && print->GetChecked(i))
                    AddSummaryLine(in6 + print->GetDisplayText(i) +
                                   QStringLiteral("- column width ") + FPrintWidths.value(i));
    }
    AddSummaryLine(in6 +
                   QStringLiteral("Total Report width (including column margins - 2 spaces):  ") +
                   QString::number(FTotalWidth));
    AddSummaryLine(QString());
    AddSummaryLine(QStringLiteral("SORT Item: "));
    AddSummaryLine(in3 + QStringLiteral("Patients will be sorted by:  ") + FUi->lblSortBy->text());
    FUi->memSummary->moveCursor(QTextCursor::Start);
    FUi->memSummary->setFocus();
}
