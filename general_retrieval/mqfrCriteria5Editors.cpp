// The value editors of the Screen Criteria tab: numeric and text ranges, yes/no, date range,
// set of codes and pointer lists; each Save files the value into the working entry.

#include "mqfrCriteria5.h"

#include "mqDateBox.h"
#include "mqFMComponents.h"
#include "mqFMDate.h"
#include "mqHost.h"
#include "mqListBox.h"
#include "mqMString.h"
#include "mqMessages.h"
#include "mqParamLimits.h"
#include "mqSelectDlg.h"
#include "mqTextLimit.h"
#include "mqWHealthMRUtil.h"
#include "mqWidthSpinBox.h"
#include "ui_mqfrCriteria5.h"

#include <QKeyEvent>

namespace {

const QString kCaret = QStringLiteral("^");
const QString kMsgNumeric =
    QStringLiteral("The numeric range is not formatted correctly (i.e. nnn-nnn)");
const QString kMsgText =
    QStringLiteral("The text range is not formatted correctly (i.e. text:text)");

// A stored FileMan date as the date boxes take it, by way of its calendar date.
TFMDate StoredDate(const QString& text)
{
    return DateToFMDate(FMDateStrToDate(text));
}

} // namespace

// Asks the server on each call for the values filed for the current line, so a setup shows what
// the entry holds and not what an editor was last left with.
QStringList TfrCriteria5::CurrentValues() const
{
    return GetScreenValues(FTmpFileIEN, FUi->lbScreenItems->GetItemID().toString());
}

// Sends FEntryParams as they stand, so each Save clears and fills them first. FValueUnsaved drops
// only when the filing is accepted; OfferUnsavedChanges reads the flag after clicking a Save to
// learn whether it went through.
void TfrCriteria5::FileScreenValues()
{
    TmqListBox* list = FUi->lbScreenItems;
    if (list->ItemIndex() < 0)
        return;
    // A refused value stays in its editor for the user to mend; the entry keeps what it had.
    if (Filed(UpdateTmpItem(mqUser(), FTmpFileIEN, list->GetStrID(list->ItemIndex()), u'S',
                            FEntryParams)))
        FValueUnsaved = false;
}

// ---- Limits

void TfrCriteria5::ApplyTextLimits()
{
    const TParamLimits* limits = mqParamLimits();
    TmqTextLimit::Apply(FUi->edReportName, SmallestLimit(limits, {{kRpcFiletmp, 2}}),
                        tr("The report name"));
    // A title holds what a filed text holds, though it travels with the report's criteria.
    TmqTextLimit::Apply(FUi->edCustomTitle,
                        SmallestLimit(limits, {{kRpcGetrpt, 2}, {kRpcFiletmp, 2}}),
                        tr("The report title"));
    // The header names the field in a refusal, which is why the setups call this again for each
    // item, after DispatchScreenItem has set the header.
    const QString item = FUi->pnlScreenItemHdr->text();
    // The same typed text goes to the validation, the range check and the filing, so the limit is
    // drawn from all three calls.
    TmqTextLimit::Apply(
        FUi->edNumeric,
        SmallestLimit(limits, {{kRpcValnumrg, 1}, {kRpcChkrange, 2}, {kRpcUpdttmp, 5}}),
        item.isEmpty() ? tr("The numeric range") : item);
    TmqTextLimit::Apply(
        FUi->edText,
        SmallestLimit(limits, {{kRpcValtxtrg, 1}, {kRpcChkrange, 2}, {kRpcUpdttmp, 5}}),
        item.isEmpty() ? tr("The text range") : item);
    FUi->edNumeric->setPlaceholderText(QStringLiteral("50-64"));
    FUi->edText->setPlaceholderText(QStringLiteral("A:C"));
}

// Compares ServerLength, not the character count of the box. A box without a limit passes, and the
// limit itself is allowed: with a limit of 10, a length of 10 passes and 11 is refused.
bool TfrCriteria5::WithinTextLimit(QLineEdit* edit, const QString& field)
{
    const std::optional<int> max = TmqTextLimit::Of(edit);
    if (!max || ServerLength(edit->text()) <= *max)
        return true;
    ShowError(TmqTextLimit::RefusalText(field, *max));
    edit->setFocus();
    return false;
}

// ---- Setups

void TfrCriteria5::acSetupNumValueExecute()
{
    // An item with no filed value gives an empty text here. The text goes in before Save is
    // disabled and FValueUnsaved cleared, because edNumericChange sets both and would otherwise
    // mark a value just loaded as edited.
    FUi->edNumeric->setText(Piece(CurrentValues().value(0), kCaret, 1));
    FUi->edNumeric->setAccessibleName(FUi->pnlScreenItemHdr->text());
    ApplyTextLimits();
    FUi->btnSaveNumeric->setEnabled(false);
    FUi->pnlNumeric->setVisible(true);
    FValueUnsaved = false;
}

void TfrCriteria5::acSetupTxtValueExecute()
{
    FUi->edText->setText(Piece(CurrentValues().value(0), kCaret, 1));
    FUi->edText->setAccessibleName(FUi->pnlScreenItemHdr->text());
    ApplyTextLimits();
    FUi->btnSaveText->setEnabled(false);
    FUi->pnlText->setVisible(true);
    FValueUnsaved = false;
}

void TfrCriteria5::acSetupYNValueExecute()
{
    const QString name = FUi->lbScreenItems->GetDisplayText(FUi->lbScreenItems->ItemIndex());
    FUi->rgYesNo->SetItems({name, QStringLiteral("NO ") + name});
    bool ok = false;
    // Without the ok test a missing value would read as 0, which is the code of the "NO" answer;
    // it becomes -1 instead.
    const int code = Piece(CurrentValues().value(0), kCaret, 1).toInt(&ok);
    FUi->rgYesNo->SelectByCode(QString::number(ok ? code : -1));
    FUi->pnlYesNo->setVisible(true);
    // Save is open at once when a filed answer is shown. That alone raises no question at OK,
    // since OfferUnsavedChanges also wants FValueUnsaved.
    FUi->btnSaveYesNo->setEnabled(FUi->rgYesNo->ItemIndex() >= 0);
    FValueUnsaved = false;
}

void TfrCriteria5::acSetupDateExecute()
{
    // Begin and end dates share one value, split at the caret: "3240101^3240630" fills the boxes
    // with January 1 and June 30, 2024.
    const QString value = CurrentValues().value(0);
    FUi->dtBeginDate->SetFMDate(StoredDate(Piece(value, kCaret, 1)));
    FUi->dtEndDate->SetFMDate(StoredDate(Piece(value, kCaret, 2)));
    FUi->btnSaveDateRange->setEnabled(false);
    FUi->pnlDateRange->setVisible(true);
    FValueUnsaved = false;
}

void TfrCriteria5::acSetupSetOfCodesExecute()
{
    // DispatchScreenItem has to load the item's codes into the list first; this only checks the
    // filed ones. A filed code with no line in the list is passed over.
    TmqListBox* codes = FUi->lbSetOfCodes;
    const QStringList values = CurrentValues();
    for (const QString& value : values) {
        const int i = codes->SelectByID(Piece(value, kCaret, 1));
        if (i >= 0)
            codes->SetChecked(i, true);
    }
    FUi->pnlSetOfCodes->setVisible(true);
    // Cleared last, since checking the lines above can run lbSetOfCodesClickCheck, which sets it.
    FValueUnsaved = false;
}

void TfrCriteria5::acSetupPointerExecute()
{
    // Line breaks are stripped before the test, so values such as an empty line and a lone "\r"
    // still count as none; ScreenHasNoValues applies the same test for the summary.
    const QStringList values = CurrentValues();
    // Only empty lines mean no entries.
    if (values.join(QString()).remove(u'\r').remove(u'\n').isEmpty())
        FUi->lbPointer->Items().Clear();
    else
        FUi->lbPointer->Items().SetLines(values);
    FUi->pnlPointer->setVisible(true);
    FValueUnsaved = false;
}

// ---- Input rules

// Keeps Backspace, "-" and the digits; every other character typed is discarded.
bool TfrCriteria5::edNumericKeyPress(QChar key)
{
    // Judges one character without its neighbours: "5--" can be typed, and the form of the whole
    // range is checked at Save.
    return key == QChar(8) || key == u'-' || (key >= u'0' && key <= u'9');
}

bool TfrCriteria5::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FUi->edNumeric && event->type() == QEvent::KeyPress) {
        // Only typed characters are filtered: editing, moving, Tab and shortcuts work as usual.
        const QString text = static_cast<QKeyEvent*>(event)->text();
        // Arrow keys carry no text, and Backspace or Ctrl+V carry a control character, so they
        // fall through to the box. Pasted letters therefore get in and are first judged at Save.
        // Returning true drops the key before the box sees it.
        if (!text.isEmpty() && text.at(0).isPrint() && !edNumericKeyPress(text.at(0)))
            return true;
    }
    return QFrame::eventFilter(watched, event);
}

void TfrCriteria5::edNumericChange()
{
    FUi->btnSaveNumeric->setEnabled(true);
    // Each edit counts, even one that brings the filed text back.
    FValueUnsaved = true;
}

void TfrCriteria5::edTextChange()
{
    FUi->btnSaveText->setEnabled(true);
    FValueUnsaved = true;
}

void TfrCriteria5::rgYesNoClick()
{
    FUi->btnSaveYesNo->setEnabled(FUi->rgYesNo->ItemIndex() >= 0);
    FValueUnsaved = true;
}

void TfrCriteria5::dtBeginDateChange()
{
    // Asks only that both boxes hold some text. With one box empty the value is marked unsaved but
    // Save stays off, and OfferUnsavedChanges passes over an editor whose Save is off.
    FUi->btnSaveDateRange->setEnabled(!FUi->dtBeginDate->text().isEmpty() &&
                                      !FUi->dtEndDate->text().isEmpty());
    FValueUnsaved = true;
}

// A box left with a date shows it in its own display form; one left with anything else is
// emptied.
void TfrCriteria5::DateBoxExit(TmqDateBox* box)
{
    if (box->IsValid())
        box->setText(box->DisplayText(box->GetFMDate()));
    else
        box->clear();
}

void TfrCriteria5::lbSetOfCodesClickCheck(int)
{
    FUi->btnSaveSetOfCodes->setEnabled(CheckedCount(FUi->lbSetOfCodes) > 0);
    FValueUnsaved = true;
}

void TfrCriteria5::btnSelectPtrClick()
{
    TmqListBox* screens = FUi->lbScreenItems;
    const int i = screens->ItemIndex();
    if (i < 0)
        return;
    const QString name = screens->GetDisplayText(i);
    // The dialog works on this copy; unless it is accepted, the list and FValueUnsaved stay as
    // they were.
    QStringList lines = FUi->lbPointer->Items().Lines();
    // The source passed is the call's name, a caret and the item's file: a line whose part after
    // the first bar is "4,x" gives "4".
    if (ExecuteSelectDlg(kRpcSrclist + kCaret + ScreenItemFile(i), name,
                         name + QStringLiteral(" Selection Dialog"), lines) == QDialog::Accepted) {
        FUi->lbPointer->Items().SetLines(lines);
        FValueUnsaved = true;
    }
}

// ---- Saves

void TfrCriteria5::btnSaveNumericClick()
{
    // Read once, so that the text checked is the very text filed.
    const QString text = FUi->edNumeric->text();
    if (!WithinTextLimit(FUi->edNumeric, FUi->pnlScreenItemHdr->text()))
        return;
    const TRangeCheck check = CheckRange(u'N', text);
    // The answer of CheckRange decides when it is known; only otherwise does ValidateNumRange
    // judge the text.
    if (!(check.Known ? check.Valid : ValidateNumRange(text))) {
        ShowError(RangeRefusalText(kMsgNumeric, check));
        FUi->edNumeric->setFocus();
        return;
    }
    // The parameters are shared by the filings of all the tabs; without the clearing, those of an
    // earlier one would be sent along.
    FEntryParams.Clear();
    FEntryParams.Add(QStringLiteral("1"), text);
    FileScreenValues();
}

void TfrCriteria5::btnSaveTextClick()
{
    const QString text = FUi->edText->text();
    if (!WithinTextLimit(FUi->edText, FUi->pnlScreenItemHdr->text()))
        return;
    const TRangeCheck check = CheckRange(u'F', text);
    if (!(check.Known ? check.Valid : ValidateTextRange(text))) {
        ShowError(RangeRefusalText(kMsgText, check));
        FUi->edText->setFocus();
        return;
    }
    FEntryParams.Clear();
    FEntryParams.Add(QStringLiteral("1"), text);
    FileScreenValues();
}

void TfrCriteria5::btnSaveYesNoClick()
{
    FEntryParams.Clear();
    FEntryParams.Add(QStringLiteral("1"), FUi->rgYesNo->Code());
    FileScreenValues();
}

void TfrCriteria5::btnSaveDateRangeClick()
{
    FEntryParams.Clear();
    // Keeps the order and the caret by which acSetupDateExecute splits the value again.
    FEntryParams.Add(QStringLiteral("1"), FMDateToFMDateStr(FUi->dtBeginDate->GetFMDate()) + kCaret +
                                              FMDateToFMDateStr(FUi->dtEndDate->GetFMDate()));
    FileScreenValues();
}

void TfrCriteria5::btnSaveSetOfCodesClick()
{
    TmqListBox* codes = FUi->lbSetOfCodes;
    FEntryParams.Clear();
    for (int i = 0; i < codes->Count(); ++i)
        if (codes->GetChecked(i))
            FEntryParams.Add(QString::number(i + 1), codes->GetStrID(i));
    FileScreenValues();
}

void TfrCriteria5::btnSavePtrClick()
{
    TmqListBox* pointers = FUi->lbPointer;
    FEntryParams.Clear();
    // Every line is sent, numbered from 1. An emptied list is filed too, with no parameters.
    for (int i = 0; i < pointers->Count(); ++i)
        FEntryParams.Add(QString::number(i + 1), pointers->GetStrID(i));
    FileScreenValues();
}

// ---- Unsaved changes at OK

bool TfrCriteria5::OfferUnsavedChanges(QString& message)
{
    TmqListBox* screens = FUi->lbScreenItems;
    const struct
    {
        QWidget* Editor;
        QPushButton* Save;
    } editors[] = {
        {FUi->pnlNumeric, FUi->btnSaveNumeric},       {FUi->pnlText, FUi->btnSaveText},
        {FUi->pnlYesNo, FUi->btnSaveYesNo},           {FUi->pnlDateRange, FUi->btnSaveDateRange},
        {FUi->pnlSetOfCodes, FUi->btnSaveSetOfCodes}, {FUi->pnlPointer, FUi->btnSavePtr}};
    bool ok = true;
    if (FValueUnsaved && screens->ItemIndex() >= 0) {
        const QString name = screens->GetDisplayText(screens->ItemIndex());
        for (const auto& e : editors) {
            // isHidden tells whether the panel itself was hidden; isVisible would also be false
            // for an open editor whose tab is not in front.
            if (e.Editor->isHidden() || !e.Save->isEnabled())
                continue;
            if (ConfirmYesNo(QStringLiteral("The value of \"%1\" has not been saved. Save it now?")
                                 .arg(name))) {
                // The click runs the editor's own handler, with its checks and messages, before
                // the next line is reached. A flag still set then means the value was not filed.
                e.Save->click();
                if (FValueUnsaved) {
                    message += QStringLiteral("\r\nThe value of \"%1\" was not saved.").arg(name);
                    ok = false;
                }
            } else {
                // The declined text stays in its editor but is not asked about again until it is
                // edited.
                FValueUnsaved = false;
            }
        }
    }
    TmqListBox* print = FUi->lbPrintItems;
    // Widths have no flag of their own: an enabled Save Value is the mark of an unsaved one.
    if (FUi->btnSaveValue->isEnabled() && print->ItemIndex() >= 0) {
        const QString name = print->GetDisplayText(print->ItemIndex());
        if (ConfirmYesNo(
                QStringLiteral("The column width of \"%1\" has not been saved. Save it now?")
                    .arg(name)))
            FUi->btnSaveValue->click();
        else
            FUi->btnSaveValue->setEnabled(false);
        // A width out of bounds stays unsaved: OK waits for a width that can be.
        if (FUi->btnSaveValue->isEnabled()) {
            message += QStringLiteral("\r\nThe column width of \"%1\" was not saved: a column "
                                      "width is %2 to %3.")
                           .arg(name)
                           .arg(TmqWidthSpinBox::Lower())
                           .arg(TmqWidthSpinBox::Upper());
            ok = false;
        }
    }
    return ok;
}
