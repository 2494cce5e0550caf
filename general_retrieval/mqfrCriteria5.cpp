// The panel object, the operations the tabs share, the Report Type tab and the working entry.

#include "mqfrCriteria5.h"

#include "mqReportConstants.h"

#include "mqDateBox.h"
#include "mqFMComponents.h"
#include "mqFixedColours.h"
#include "mqHost.h"
#include "mqListBox.h"
#include "mqMString.h"
#include "mqMessages.h"
#include "mqTabOrder.h"
#include "mqWHealthMRUtil.h"
#include "mqWidthSpinBox.h"
#include "ui_mqfrCriteria5.h"

#include <QApplication>
#include <QFont>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <QTabBar>

namespace {

const QString kCaret = QStringLiteral("^");
constexpr int kScreenListWidth = 185;
const QString kMsgRemove =
    QStringLiteral("This action will remove the current report definitions.");
const QString kMsgNotCreated =
    QStringLiteral("The report definition could not be started on the server: ");
const QString kMsgRefused = QStringLiteral("The server did not file the change: ");
const QString kMsgNotPicked = QStringLiteral("The report definition cannot be used: ");

// Draws a scroll bar's thumb darker than its groove. A summary a few lines longer than its
// memo has a thumb nearly as long as the bar, and the lighter thumb of the usual style then
// reads as groove, its short groove as a thumb at the other end of the text.
class TThumbStyle final : public QProxyStyle
{
public:
    TThumbStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override
    {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (control != CC_ScrollBar || !bar || bar->maximum <= bar->minimum)
            return;
        const QRect thumb = subControlRect(control, bar, SC_ScrollBarSlider, widget);
        if (thumb.isEmpty())
            return;
        painter->save();
        painter->setPen(bar->palette.color(QPalette::Dark));
        painter->setBrush(bar->palette.color(QPalette::Mid));
        painter->drawRoundedRect(QRectF(thumb).adjusted(1.5, 1.5, -1.5, -1.5), 2, 2);
        painter->restore();
    }
};

// The style hint and the fixed pitch flag matter where Courier New is not installed: Qt then picks
// another typewriter face instead of a proportional one.
QFont SummaryFont()
{
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    return font;
}

} // namespace

TfrCriteria5::TfrCriteria5(QWidget* parent) : QFrame(parent), FUi(new Ui::TfrCriteria5)
{
    FUi->setupUi(this);

    mqRPCBShim1 = new TmqRPCBShim(this);
    mqRPCBShim1->setObjectName(QStringLiteral("mqRPCBShim1"));
    lstrSearchTmpl = new TFMLister(this);
    lstrSearchTmpl->setObjectName(QStringLiteral("lstrSearchTmpl"));
    lstrSearchTmpl->SetFileNumber(kSearchTemplateFile);
    lstrSearchTmpl->SetFieldNumbers({QStringLiteral(".01"), QStringLiteral("2")});
    lstrSearchTmpl->SetDisplayFields({QStringLiteral(".01"), QStringLiteral("2")});
    lstrSearchTmpl->SetNumber(QStringLiteral("20"));
    // Search templates built on the patient files (2 and 9000001).
    lstrSearchTmpl->SetScreen(QStringLiteral("I $P(^(0),U,4)=2!($P(^(0),U,4)=9000001)"));
    lstrSearchTmpl->SetRPCBroker(mqRPCBShim1);
    lstrExRepDef = new TFMLister(this);
    lstrExRepDef->setObjectName(QStringLiteral("lstrExRepDef"));
    lstrExRepDef->SetFileNumber(kReportDefinitionFile);
    // The list names each definition whole with its owner; the box shows the name picked.
    lstrExRepDef->SetFieldNumbers(
        {QStringLiteral(".01"), QStringLiteral(".03"), QStringLiteral(".09")});
    lstrExRepDef->SetDisplayFields(
        {QStringLiteral(".03"), QStringLiteral(".01"), QStringLiteral(".09")});
    lstrExRepDef->SetNumber(QStringLiteral("*"));
    lstrExRepDef->SetRPCBroker(mqRPCBShim1);
    FUi->cblkSearchTemplate->SetFMLister(lstrSearchTmpl);
    FUi->cbExRepDef->SetFMLister(lstrExRepDef);

    FUi->rgReportType->SetItemIndex(0);
    FUi->rgReportDef->SetItemIndex(0);
    FUi->rgCountType->SetItemIndex(2);
    FUi->rgMargin->SetItemIndex(0);
    FUi->gbVisitDate->setVisible(false);
    // The screen items keep their 185 pixels; the header and editors take the rest.
    FUi->spScreen->setStretchFactor(0, 0);
    FUi->spScreen->setStretchFactor(1, 1);
    FUi->spScreen->setSizes({kScreenListWidth, qMax(1, width() - kScreenListWidth)});
    FUi->memSummary->setFont(SummaryFont());
    SetFixedColours(FUi->memSummary, QColor(0xff, 0xfb, 0xf0), Qt::black, QPalette::Base,
                    QPalette::Text);
    for (QScrollBar* bar :
         {FUi->memSummary->verticalScrollBar(), FUi->memSummary->horizontalScrollBar()}) {
        auto* style = new TThumbStyle();
        style->setParent(bar);
        bar->setStyle(style);
    }
    SetUpAccess();
    for (QAction* action : {FUi->acCreateTMPEntry, FUi->acDeleteTMPEntry, FUi->acAdjustTW,
                            FUi->acSetupNumValue, FUi->acSetupTxtValue, FUi->acSetupYNValue,
                            FUi->acSetupDate, FUi->acSetupSetOfCodes, FUi->acSetupPointer})
        addAction(action);

    connect(FUi->acCreateTMPEntry, &QAction::triggered, this,
            &TfrCriteria5::acCreateTMPEntryExecute);
    connect(FUi->acDeleteTMPEntry, &QAction::triggered, this,
            &TfrCriteria5::acDeleteTMPEntryExecute);
    // Qt has no signal before a tab change: one handler creates the entry, then shows the tab.
    connect(FUi->pgGR, &QTabWidget::currentChanged, this, &TfrCriteria5::pgGRChange);
    connect(FUi->rgReportType, &TFMRadioGroup::OnClick, this, &TfrCriteria5::rgReportTypeClick);
    connect(FUi->rgReportDef, &TFMRadioGroup::OnClick, this, &TfrCriteria5::rgReportDefClick);
    // Check boxes whose handlers must also run when code sets them follow toggled.
    connect(FUi->ckbSelAll, &QCheckBox::toggled, this, &TfrCriteria5::ckbSelAllClick);
    connect(FUi->ckbSaveLogic, &TFMCheckBox::OnClick, this, &TfrCriteria5::ckbSaveLogicClick);
    connect(FUi->rgCountType, &TFMRadioGroup::OnClick, this, &TfrCriteria5::rgCountTypeClick);
    // Only the user's choice picks a definition; a refill or a clear of the box does not.
    connect(FUi->cbExRepDef, &QComboBox::activated, this, &TfrCriteria5::cbExRepDefChange);

    connect(FUi->lbPrintItems, &TmqListBox::OnClick, this, &TfrCriteria5::lbPrintItemsClick);
    connect(FUi->lbPrintItems, &TmqListBox::OnClickCheck, this,
            &TfrCriteria5::lbPrintItemsClickCheck);
    connect(FUi->spnWidth, &QSpinBox::valueChanged, this, &TfrCriteria5::spnWidthChange);
    connect(FUi->btnSaveValue, &QPushButton::clicked, this, &TfrCriteria5::btnSaveValueClick);
    connect(FUi->acAdjustTW, &QAction::triggered, this, &TfrCriteria5::acAdjustTWExecute);
    connect(FUi->ckbPUnSel, &QCheckBox::toggled, this, &TfrCriteria5::ckbPUnSelClick);
    connect(FUi->rgMargin, &TFMRadioGroup::OnClick, this, &TfrCriteria5::rgMarginClick);
    connect(FUi->lbPrintOrder, &QListWidget::currentRowChanged, this,
            &TfrCriteria5::lbPrintOrderChange);
    connect(FUi->btnMoveUp, &QPushButton::clicked, this, &TfrCriteria5::btnMoveUpClick);
    connect(FUi->btnMoveDown, &QPushButton::clicked, this, &TfrCriteria5::btnMoveDownClick);

    connect(FUi->lbSortItems, &TmqListBox::OnClick, this, &TfrCriteria5::lbSortItemsClick);
    connect(FUi->lbSortItems, &TmqListBox::OnClickCheck, this,
            &TfrCriteria5::lbSortItemsClickCheck);

    connect(FUi->lbScreenItems, &TmqListBox::OnClick, this, &TfrCriteria5::lbScreenItemsClick);
    connect(FUi->lbScreenItems, &TmqListBox::OnClickCheck, this,
            &TfrCriteria5::lbScreenItemsClickCheck);
    connect(FUi->acSetupNumValue, &QAction::triggered, this, &TfrCriteria5::acSetupNumValueExecute);
    connect(FUi->acSetupTxtValue, &QAction::triggered, this, &TfrCriteria5::acSetupTxtValueExecute);
    connect(FUi->acSetupYNValue, &QAction::triggered, this, &TfrCriteria5::acSetupYNValueExecute);
    connect(FUi->acSetupDate, &QAction::triggered, this, &TfrCriteria5::acSetupDateExecute);
    connect(FUi->acSetupSetOfCodes, &QAction::triggered, this,
            &TfrCriteria5::acSetupSetOfCodesExecute);
    connect(FUi->acSetupPointer, &QAction::triggered, this, &TfrCriteria5::acSetupPointerExecute);
    // Pasted text follows the rule of the keys.
    FUi->edNumeric->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9-]*")), this));
    FUi->edNumeric->installEventFilter(this);
    connect(FUi->edNumeric, &QLineEdit::textChanged, this, &TfrCriteria5::edNumericChange);
    connect(FUi->edText, &QLineEdit::textChanged, this, &TfrCriteria5::edTextChange);
    connect(FUi->rgYesNo, &TFMRadioGroup::OnClick, this, &TfrCriteria5::rgYesNoClick);
    for (TmqDateBox* box : {FUi->dbBeginDt, FUi->dbEndDt, FUi->dtBeginDate, FUi->dtEndDate})
        connect(box, &TmqDateBox::OnExit, this, [this, box] { DateBoxExit(box); });
    connect(FUi->dtBeginDate, &QLineEdit::textChanged, this, &TfrCriteria5::dtBeginDateChange);
    connect(FUi->dtEndDate, &QLineEdit::textChanged, this, &TfrCriteria5::dtBeginDateChange);
    connect(FUi->lbSetOfCodes, &TmqListBox::OnClickCheck, this,
            &TfrCriteria5::lbSetOfCodesClickCheck);
    connect(FUi->btnSelectPtr, &QPushButton::clicked, this, &TfrCriteria5::btnSelectPtrClick);
    connect(FUi->btnSaveNumeric, &QPushButton::clicked, this, &TfrCriteria5::btnSaveNumericClick);
    connect(FUi->btnSaveText, &QPushButton::clicked, this, &TfrCriteria5::btnSaveTextClick);
    connect(FUi->btnSaveYesNo, &QPushButton::clicked, this, &TfrCriteria5::btnSaveYesNoClick);
    connect(FUi->btnSaveDateRange, &QPushButton::clicked, this,
            &TfrCriteria5::btnSaveDateRangeClick);
    connect(FUi->btnSaveSetOfCodes, &QPushButton::clicked, this,
            &TfrCriteria5::btnSaveSetOfCodesClick);
    connect(FUi->btnSavePtr, &QPushButton::clicked, this, &TfrCriteria5::btnSavePtrClick);

    ShowTotalWidth();
    ApplyTextLimits();
}

// Defined here, where the generated form class is complete; the unique_ptr could not delete it
// from the header, which only declares it.
TfrCriteria5::~TfrCriteria5() = default;

// ---- Shared operations

QString TfrCriteria5::ReportTypeCode() const
{
    return FUi->rgReportType->Code();
}

int TfrCriteria5::CheckedCount(const TmqListBox* list)
{
    if (!list->CheckBoxes())
        return 0;
    int n = 0;
    for (int i = 0; i < list->Count(); ++i)
        n += list->GetChecked(i) ? 1 : 0;
    return n;
}

// keep is an item index, so a value matching no item, such as -1, unchecks the whole list. With
// keep 2 in a list of four, items 0, 1 and 3 are unchecked in that order.
void TfrCriteria5::UncheckAllExcept(TmqListBox* list, int keep, bool resetWidths)
{
    if (!list->CheckBoxes())
        return;
    for (int i = 0; i < list->Count(); ++i) {
        if (i == keep)
            continue;
        list->SetChecked(i, false); // its check handler runs before the next item
        // Written after the item's check handler has run, so "0" is what remains whatever the
        // handler stored. The size test is needed because ClearDefinition empties FPrintWidths,
        // which may then be shorter than the list.
        if (resetWidths && i < FPrintWidths.size())
            FPrintWidths[i] = QStringLiteral("0");
    }
}

void TfrCriteria5::ClearDefinition(bool resetControls)
{
    FUi->lbScreenItems->Items().Clear();
    FUi->lbPrintItems->Items().Clear();
    FUi->lbSortItems->Items().Clear();
    FUi->memSummary->clear();
    FPrintWidths.clear();
    FPrintOrder.clear();
    FPrintOrderFiled = false;
    ShowPrintOrder();
    // Editors of items no longer listed would file into nothing.
    HideValueEditors();
    FUi->pnlScreenItemHdr->clear();
    FUi->pnlWidth->setVisible(false);
    FTotalWidth = 2;
    ShowTotalWidth();
    if (!resetControls)
        return;
    FUi->ckbSaveLogic->setEnabled(true);
    FUi->ckbSaveLogic->setChecked(false);
    // A new definition starts without a name: the one of a definition let go would be filed
    // with it and head its report.
    FUi->edReportName->clear();
    FUi->gbReportName->setEnabled(true);
    FUi->cbExRepDef->setEnabled(false);
    FUi->cbExRepDef->clear();
    FPickedDef.clear();
    FUi->rgReportDef->SelectByCode(QStringLiteral("C"));
    FUi->rgReportDef->SetTag(0);
    FUi->dbBeginDt->SetFMDate(0);
    FUi->dbEndDt->SetFMDate(0);
    FUi->rgCountType->SelectByCode(QStringLiteral("D"));
}

void TfrCriteria5::UpdateReportDefControls()
{
    const QString code = FUi->rgReportDef->Code();
    if (code == QLatin1String("C")) {
        FUi->ckbSaveLogic->setEnabled(true);
        // A new definition can be named again after a saved one was picked.
        FUi->gbReportName->setEnabled(true);
        FUi->cbExRepDef->setEnabled(false);
        FUi->cbExRepDef->clear();
        FPickedDef.clear();
        if (!FSuppressClicks)
            FTmpFileIEN.clear();
    } else if (code == QLatin1String("U")) {
        FUi->ckbSaveLogic->setChecked(false);
        FUi->ckbSaveLogic->setEnabled(false);
        FUi->cbExRepDef->setEnabled(true);
        // Saved definitions (save logic set) of the current report type only.
        lstrExRepDef->SetScreen(QStringLiteral("I $P(^(0),U,2),$P(^(0),U,6)=\"") +
                                ReportTypeCode() + u'"');
        FUi->cbExRepDef->GetList();
        FPickedDef.clear();
    }
}

void TfrCriteria5::ShowTotalWidth()
{
    const qint64 margin = FUi->rgMargin->Code().toLongLong();
    // Red over the margin, black within it; readable colours of the same meaning in dark and
    // high-contrast palettes.
    const QPalette app = QApplication::palette(FUi->pnlTW);
    const QColor within = UseFixedColours() ? QColor(Qt::black) : app.color(QPalette::WindowText);
    QPalette palette = FUi->pnlTW->palette();
    palette.setColor(QPalette::WindowText, margin < FTotalWidth
                                               ? WarningTextColour(app, QPalette::Window)
                                               : within);
    FUi->pnlTW->setPalette(palette);
    FUi->pnlTW->setText(QStringLiteral("    Total Report Width: ") + QString::number(FTotalWidth));
}

// ---- Refusals

bool TfrCriteria5::Filed(const TFilingResult& result)
{
    if (result.Accepted)
        return true;
    ++FRefusalCount;
    // A reason is kept once, so ten items refused for the same cause give one line. A refusal
    // without a reason is counted above but adds nothing to the message.
    if (!result.Reason.isEmpty() && !FRefusals.contains(result.Reason))
        FRefusals << result.Reason;
    if (FGatherDepth == 0)
        ShowRefusals();
    return false;
}

void TfrCriteria5::ShowRefusals()
{
    if (FRefusals.isEmpty())
        return;
    const QString text = kMsgRefused + FRefusals.join(QStringLiteral("\r\n"));
    FRefusals.clear();
    ShowError(text);
}

// ---- The working entry

void TfrCriteria5::acCreateTMPEntryExecute()
{
    QString reason;
    const QString entry = CreateTmpEntry(mqUser(), ReportTypeCode(), &reason);
    if (entry.isEmpty()) {
        // A failed call has been reported by the session; a refusal is said here, once.
        if (!reason.isEmpty())
            ShowError(kMsgNotCreated + reason);
        return;
    }
    FCreatedNewEntry = true;
    FCreatedInThisRun = true;
    FTmpFileIEN = entry;
}

void TfrCriteria5::acDeleteTMPEntryExecute()
{
    // A saved definition the user picked has this flag off, so the action leaves it and
    // FTmpFileIEN alone; callers that want it let go clear the number themselves.
    if (!FCreatedNewEntry)
        return;
    // An entry named by stored criteria is let go, never deleted: the report may still use it.
    if (FCreatedInThisRun)
        Filed(DeleteTmpEntry(FTmpFileIEN));
    // The panel lets go of the entry even when the server refused the deletion; Filed has then
    // recorded the reason.
    FCreatedNewEntry = false;
    FCreatedInThisRun = false;
    FTmpFileIEN.clear();
}

void TfrCriteria5::pgGRChange(int index)
{
    if (FSuppressClicks)
        return; // a restore setting the tab
    // Done before the tab is shown, because the tabs work on the entry. An entry already held,
    // whether created, picked or restored, is reused. When creation fails the tab is still shown,
    // with FTmpFileIEN empty.
    if (!FCreatedNewEntry && FTmpFileIEN.isEmpty())
        FUi->acCreateTMPEntry->trigger();
    // Pages are compared by widget rather than by number, so the order of the tabs does not
    // matter. The Report Type page matches no branch and needs no refresh.
    QWidget* page = FUi->pgGR->widget(index);
    if (page == FUi->tsScreen)
        tsScreenShow();
    else if (page == FUi->tsPrint)
        tsPrintShow();
    else if (page == FUi->tsSort)
        tsSortShow();
    else if (page == FUi->tsSummary)
        tsSummaryShow();
}

// ---- Report Type tab

void TfrCriteria5::ApplyReportType()
{
    const bool procedures = ReportTypeCode() == QLatin1String("R");
    FUi->ckbSelAll->setText(procedures ? QStringLiteral("Search All WH Procedures")
                                       : QStringLiteral("Search All WH Patients"));
    FUi->gbVisitDate->setVisible(procedures);
    // Remembers the type now in force; rgReportTypeClick returns to this index when the user
    // declines the next change.
    FUi->rgReportType->SetTag(FUi->rgReportType->ItemIndex());
}

void TfrCriteria5::rgReportTypeClick()
{
    if (FSuppressClicks)
        return;
    if (!FTmpFileIEN.isEmpty()) {
        if (!WarnOKCancel(kMsgRemove + QStringLiteral("\r\nReport Type: Are you sure?"))) {
            FSuppressClicks = true;
            FUi->rgReportType->SetItemIndex(FUi->rgReportType->Tag());
            FSuppressClicks = false;
            return;
        }
        FUi->acDeleteTMPEntry->trigger();
    }
    ClearDefinition(true);
    // A saved definition still held when "C" was already chosen is let go here too.
    FTmpFileIEN.clear();
    ApplyReportType();
}

void TfrCriteria5::rgReportDefClick()
{
    if (FSuppressClicks)
        return;
    if (FCreatedNewEntry) {
        if (!WarnOKCancel(kMsgRemove + QStringLiteral("\r\nReport Def: Are you sure?"))) {
            FSuppressClicks = true;
            FUi->rgReportDef->SetItemIndex(FUi->rgReportDef->Tag());
            FSuppressClicks = false;
            return;
        }
        FUi->acDeleteTMPEntry->trigger();
    }
    ClearDefinition(false);
    FUi->rgReportDef->SetTag(FUi->rgReportDef->ItemIndex());
    UpdateReportDefControls();
}

void TfrCriteria5::ckbSelAllClick()
{
    const bool all = FUi->ckbSelAll->isChecked();
    if (all)
        FUi->cblkSearchTemplate->LookUp(QString());
    FUi->cblkSearchTemplate->setEnabled(!all);
}

void TfrCriteria5::ckbSaveLogicClick()
{
    FUi->edReportName->setEnabled(FUi->ckbSaveLogic->isChecked());
}

// Detail reports, code "D", use both the Print and the Sort tab; "T" hides both; another code
// hides Print and keeps Sort. Save logic is offered with "D" only.
void TfrCriteria5::rgCountTypeClick()
{
    const QString code = FUi->rgCountType->Code();
    FUi->pgGR->setTabVisible(FUi->pgGR->indexOf(FUi->tsPrint), code == QLatin1String("D"));
    FUi->pgGR->setTabVisible(FUi->pgGR->indexOf(FUi->tsSort), code != QLatin1String("T"));
    FUi->ckbSaveLogic->setEnabled(code == QLatin1String("D"));
}

void TfrCriteria5::cbExRepDefChange(int)
{
    TFMComboBox* box = FUi->cbExRepDef;
    if (!box->currentText().isEmpty()) {
        const QString picked = box->CurrentIEN();
        // The definition worked on, chosen again, keeps its entry: a private copy its edits.
        const bool same = picked == FPickedDef && !FTmpFileIEN.isEmpty();
        bool copy = same && FCreatedNewEntry;
        const QString entry = same ? FTmpFileIEN : PickedEntry(picked, &copy);
        if (entry.isEmpty()) {
            // Refused: the panel stays as it was before the pick, its entry and lists too.
            box->setCurrentIndex(FPickedDef.isEmpty() ? -1 : box->SelectByIEN(FPickedDef));
            return;
        }
        // A temporary entry this run made is of no further use once a definition is picked.
        if (FCreatedInThisRun && FTmpFileIEN != entry)
            Filed(DeleteTmpEntry(FTmpFileIEN));
        FPickedDef = picked;
        // Another user's definition is worked on as a private copy, deleted like any entry
        // this run made.
        FCreatedNewEntry = copy;
        FTmpFileIEN = entry;
        // Chosen again, it keeps the save-logic choice made for it.
        if (!same) {
            FCreatedInThisRun = copy;
            // A private copy becomes a saved definition of this user only when the user asks;
            // the owner's definition is saved already.
            FUi->ckbSaveLogic->setChecked(!copy);
            FUi->ckbSaveLogic->setEnabled(copy && FUi->rgCountType->Code() == QLatin1String("D"));
            FUi->gbReportName->setEnabled(copy);
        }
    }
    if (FTmpFileIEN.isEmpty())
        return;
    ClearDefinition(false);
    const QString data = GetReportData(FTmpFileIEN);
    FUi->edReportName->setText(Piece(data, kCaret, 1));
    FUi->cbSeparatePage->setChecked(StrToBool(Piece(data, kCaret, 2)));
    const QString count = Piece(data, kCaret, 3);
    if (!count.isEmpty() && FUi->rgCountType->FMInternalCodes().contains(count))
        FUi->rgCountType->SelectByCode(count);
}

QString TfrCriteria5::PickedEntry(const QString& picked, bool* copy)
{
    *copy = false;
    // The owner's definition already kept in this run keeps its first savepoint.
    if (FSavepoints.contains(picked))
        return picked;
    const TPickResult pick = PickDefinition(mqUser(), picked);
    if (!pick.Accepted) {
        if (!pick.Reason.isEmpty()) {
            ShowError(kMsgNotPicked + pick.Reason);
            return QString();
        }
        // The call failed (the session said why): the definition itself, as filed so far.
        return picked;
    }
    if (pick.Created)
        *copy = true;
    else
        FSavepoints << pick.Entry;
    return pick.Entry;
}

// ---- Keyboard and assistive technology

void TfrCriteria5::SetUpAccess()
{
    // A read-only memo takes a caret, so that the keyboard reads it line by line and shows
    // where the focus is.
    FUi->memSummary->setTextInteractionFlags(Qt::TextSelectableByKeyboard |
                                             Qt::TextSelectableByMouse);
    FUi->lbSortItems->setAccessibleName(QStringLiteral("Sort by Field"));
    FUi->edNumeric->setAccessibleName(QStringLiteral("Numeric Value"));
    FUi->edNumeric->setAccessibleDescription(
        QStringLiteral("A number, or a range of numbers such as 10-20 or 45-"));
    FUi->edText->setAccessibleName(QStringLiteral("Text Value"));
    FUi->spnWidth->setAccessibleName(QStringLiteral("Column Width"));
    FUi->spnWidth->setAccessibleDescription(QStringLiteral("%1 to %2 characters")
                                                .arg(TmqWidthSpinBox::Lower())
                                                .arg(TmqWidthSpinBox::Upper()));
    // The Report Type tab by the screen: the left column, the right column, the title below.
    SetTabOrder({FUi->pgGR->tabBar(), FUi->rgReportType, FUi->ckbSelAll,
                 FUi->cblkSearchTemplate, FUi->dbBeginDt, FUi->dbEndDt, FUi->rgCountType,
                 FUi->cbSeparatePage, FUi->rgReportDef, FUi->ckbSaveLogic, FUi->edReportName,
                 FUi->cbExRepDef, FUi->edCustomTitle});
}

// ---- Registration

void RegisterGeneralRetrievalPanel()
{
    // Only a factory is stored: each call builds a new panel under the given parent, which owns
    // it. Registration has to come before a dialog asks for this name.
    RegisterCriteriaPanel(QStringLiteral("frCriteria5"),
                          [](QWidget* parent) -> QWidget* { return new TfrCriteria5(parent); });
}
