/*
 * Shows a list of report types beside a pane with the selected type's text. Each list line carries
 * its own heap-allocated TRRecord with the criteria, flags, job handle and text of that type.
 * Defining criteria fills the record, retrieving turns them into call parameters and starts an
 * asynchronous session job, and the completion or interruption callback finds the record again by
 * its job handle. After a change the list is repainted and, for the selected type, the pane is
 * loaded from the record, so the records and not the widgets hold the state. Running jobs must be
 * cancelled before the records are freed, an order the destructor keeps.
 */
#include "mqWHealthMR1.h"

#include "ui_mqWHealthMR1.h"

#include "mqCommaText.h"
#include "mqCriteriaText.h"
#include "mqHost.h"
#include "mqListBox.h"
#include "mqMString.h"
#include "mqMessages.h"
#include "mqPanelLibraries.h"
#include "mqReportView.h"
#include "mqWHealthMR2.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QRegularExpression>
#include <QSaveFile>

#include <atomic>
#include <limits>

namespace {

// Stands in the field of a report type line where the criteria panel's name is otherwise read. A
// match turns the criteria dialog off and allows retrieval without stored criteria.
const QString NO_CRITERIA = QStringLiteral("noCriteria");
const QString MSG_JOB_PENDING =
    QStringLiteral("An active job is currently pending. Do you wish to cancel it?");
const QString MSG_NO_CRITERIA =
    QStringLiteral("\"This report does not require any criteria to be specified.\"");
const QString PAGE_BREAK = QStringLiteral("**PAGE BREAK**");

constexpr int LEFT_PANE_WIDTH = 185;
// Field positions in a report type line, passed to Piece with the list's delimiter: this one holds
// the panel name or noCriteria, the next one a flag that makes a finished report drop its
// criteria.
constexpr int CRITERIA_PIECE = 6;
constexpr int DISCARD_PIECE = 5;

std::atomic<int> gInstances{0};

// Mirrors an action's enabled state and text on a control or menu item bound to it, and
// forwards the control's trigger to the action.
void BindToAction(QPushButton* button, QAction* action)
{
    // The changed signal reports later changes only, so the present state is copied once here.
    // Naming the button as the connection's context ends the link when the button is destroyed,
    // before the lambda could use a dangling pointer.
    button->setEnabled(action->isEnabled());
    QObject::connect(action, &QAction::changed, button,
                     [button, action] { button->setEnabled(action->isEnabled()); });
    QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
}

void BindToAction(QAction* item, QAction* action)
{
    item->setEnabled(action->isEnabled());
    QObject::connect(action, &QAction::changed, item,
                     [item, action] { item->setEnabled(action->isEnabled()); });
    QObject::connect(item, &QAction::triggered, action, &QAction::trigger);
}

// Widens a button placed at a designed position to its caption where the platform's font
// needs more room than the design gave, keeping its centre and staying within room pixels.
void FitCaption(QWidget* control, int room)
{
    // For a button at x 50, 80 wide, whose caption needs 100 with a room of 185, the centre is 90,
    // the new width 100 and the new x 40.
    const int needed = control->sizeHint().width();
    if (needed <= control->width())
        return;
    const int centre = control->x() + control->width() / 2;
    // The inner qMax keeps a button that is already wider than room from being shrunk: the result
    // is never below its designed width.
    const int width = qMin(needed, qMax(room, control->width()));
    // Near the left edge the position stops at 0, so there the button gives up its centre rather
    // than starting outside its parent.
    control->setGeometry(qMax(0, centre - width / 2), control->y(), width, control->height());
}

QString OrDefault(const QString& text, const QString& fallback)
{
    return text.isEmpty() ? fallback : text;
}

} // namespace

void ApplyFontStyles(QFont& font, TFontStyles styles)
{
    font.setBold(styles & (1u << fsBold));
    font.setItalic(styles & (1u << fsItalic));
    font.setUnderline(styles & (1u << fsUnderLine));
    font.setStrikeOut(styles & (1u << fsStrikeOut));
}

TmqWomensHealthMRX::TmqWomensHealthMRX(QWidget* parent)
    : QWidget(parent), FUi(std::make_unique<Ui::TmqWomensHealthMRX>()),
      FCriteriaDialogRunner(ExecuteCriteriaDialog)
{
    RegisterPanelLibraries();
    FUi->setupUi(this);
    // The save dialog's defaults: no filter, no default extension, no title, no overwrite prompt.
    FSaveDialogRunner = [this] {
        return QFileDialog::getSaveFileName(this, QString(), QString(), QString(), nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    };

    // The form's font is 11 pixels high; its children, the report list among them, inherit it.
    QFont formFont = font();
    formFont.setPixelSize(11);
    setFont(formFont);
    // When the control is resized the left pane keeps its width and the right pane takes up the
    // difference.
    FUi->Splitter1->setStretchFactor(0, 0);
    FUi->Splitter1->setStretchFactor(1, 1);
    // The right pane is given at least 1 pixel: in a control narrower than the left pane the
    // difference would be zero or negative, and a splitter collapses a pane of size 0.
    FUi->Splitter1->setSizes({LEFT_PANE_WIDTH, qMax(1, width() - LEFT_PANE_WIDTH)});
    // Layout reports the width of this panel itself, so it is set directly as well as through the
    // splitter.
    FUi->pnlLeft->resize(LEFT_PANE_WIDTH, FUi->pnlLeft->height());
    FitCaption(FUi->btnDCriteria, LEFT_PANE_WIDTH);
    FitCaption(FUi->btnRetrieve, LEFT_PANE_WIDTH);

    pmReport = new QMenu(this);
    pmReport->setObjectName(QStringLiteral("pmReport"));
    pmReport->addAction(FUi->mnuCancelReport);
    pmReport->addSeparator();
    pmReport->addAction(FUi->mnuPrintReport);
    pmReport->addAction(FUi->mnuExportExcel);

    BindToAction(FUi->btnDCriteria, FUi->acDefineRptCriteria);
    BindToAction(FUi->mnuPrintReport, FUi->acPrintReport);
    BindToAction(FUi->mnuExportExcel, FUi->acExportExcel);
    // This button is not bound to acRetrieveReport as the others are to their actions. Its enabled
    // state therefore has to be set beside the action's, which acSetupReportctrlsExecute does.
    connect(FUi->btnRetrieve, &QPushButton::clicked, this,
            &TmqWomensHealthMRX::acRetrieveReportExecute);
    connect(FUi->acRetrieveReport, &QAction::triggered, this,
            &TmqWomensHealthMRX::acRetrieveReportExecute);
    connect(FUi->acSetupReportctrls, &QAction::triggered, this,
            &TmqWomensHealthMRX::acSetupReportctrlsExecute);
    connect(FUi->acDefineRptCriteria, &QAction::triggered, this,
            &TmqWomensHealthMRX::acDefineRptCriteriaExecute);
    connect(FUi->acPrintReport, &QAction::triggered, this,
            &TmqWomensHealthMRX::acPrintReportExecute);
    connect(FUi->acExportExcel, &QAction::triggered, this,
            &TmqWomensHealthMRX::acExportExcelExecute);
    connect(FUi->mnuCancelReport, &QAction::triggered, this,
            &TmqWomensHealthMRX::mnuCancelReportClick);
    connect(pmReport, &QMenu::aboutToShow, this, &TmqWomensHealthMRX::pmReportPopup);
    connect(FUi->rptText, &QWidget::customContextMenuRequested, this,
            &TmqWomensHealthMRX::rptTextContextMenu);
    connect(FUi->lbReportTypes, &TmqListBox::OnClick, this,
            &TmqWomensHealthMRX::lbReportTypesClick);
    connect(FUi->lbReportTypes, &TmqListBox::OnBeforeDraw, this,
            &TmqWomensHealthMRX::lbReportTypesBeforeDraw);
    // Shift+F10 and the menu key open the pane's menu as a right click does.
    FUi->rptText->installEventFilter(this);
    // The running mark fits the fixed line height.
    FUi->lbReportTypes->setIconSize(QSize(11, 11));

    // The framework runs its creation hook, then the control's initialization.
    CreateEvent();
    Initialize();
    // Counted as the last step: if anything above throws, the destructor does not run, and the
    // count stays right without a matching decrement.
    ++gInstances;
}

TmqWomensHealthMRX::~TmqWomensHealthMRX()
{
    --gInstances;
    // The list widget is a child and is destroyed only later, by the QWidget destructor, so the
    // records can still be reached through it here. Cancelling needs the job handles stored in
    // them and so comes before freeing.
    CancelRunningJobs();
    FreeReportRecords();
    if (FSpreadsheetConnected)
        if (IHostSpreadsheet* sheet = mqSpreadsheet())
            sheet->Disconnect();
}

void TmqWomensHealthMRX::CreateEvent()
{
    FHasReportFStyle = fsBold;
    FHasReportNotViewedFStyle = fsItalic;
}

void TmqWomensHealthMRX::Initialize()
{
    // FReportTypes doubles as the mark that initialization has run. A second pass would add every
    // line to the list again, each with another record.
    if (FReportTypes)
        return;
    FReportTypes = std::make_unique<QStringList>();
    FCriteriaLines = std::make_unique<QStringList>();
    FParams = std::make_unique<TMultList>();
    LoadReportTypes();
}

void TmqWomensHealthMRX::LoadReportTypes()
{
    FReportTypes->append(ListReportTypes());
    TmqListBox* list = FUi->lbReportTypes;
    // The list gets the same lines in the same order as FReportTypes, so one index serves both.
    // Each line's new record belongs to this control and is released in FreeReportRecords.
    for (const QString& line : std::as_const(*FReportTypes))
        list->Items().Add(line, NewReportRecord());
    // Starts with nothing selected: SelectedRecord then gives nullptr, and the handlers that
    // depend on it return early.
    list->SetItemIndex(-1);
}

void TmqWomensHealthMRX::FreeReportRecords()
{
    TmqListBox* list = FUi->lbReportTypes;
    for (int i = 0; i < list->Count(); ++i) {
        delete list->Items().ObjectAs<TRRecord>(i);
        // Clearing the slot keeps Record from handing out the deleted pointer and makes a repeated
        // run harmless, since deleting nullptr does nothing.
        list->Items().SetObject(i, nullptr);
    }
}

// A completion reaching a destroyed control would write into freed records: every job still
// running is cancelled first, so the session delivers nothing for it.
void TmqWomensHealthMRX::CancelRunningJobs() noexcept
{
    // Called from the destructor, where an escaping exception would end the process. Records
    // allocates a vector and can throw, so whatever is thrown is swallowed.
    try {
        IHostSession* session = mqSession();
        for (TRRecord* record : Records())
            if (record && record->JobHandle > 0) {
                if (session)
                    session->CancelRPCAsync(record->JobHandle);
                record->JobHandle = 0;
            }
    } catch (...) {
    }
}

TRRecord* TmqWomensHealthMRX::Record(int i) const
{
    // Callers pass ItemIndex unchecked and rely on -1, meaning no selection, giving nullptr here.
    if (i < 0 || i >= FUi->lbReportTypes->Count())
        return nullptr;
    return FUi->lbReportTypes->Items().ObjectAs<TRRecord>(i);
}

std::vector<TRRecord*> TmqWomensHealthMRX::Records() const
{
    // Entry n belongs to list line n, and lines without a record keep a null entry. OnRPCComplete
    // depends on this when it uses a position found in the vector as a list index.
    std::vector<TRRecord*> records;
    const int n = FUi->lbReportTypes->Count();
    records.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        records.push_back(Record(i));
    return records;
}

TRRecord* TmqWomensHealthMRX::SelectedRecord() const
{
    return Record(FUi->lbReportTypes->ItemIndex());
}

QString TmqWomensHealthMRX::SelectedLine() const
{
    const int i = FUi->lbReportTypes->ItemIndex();
    return i < 0 ? QString() : FUi->lbReportTypes->Items()[i];
}

// ---- Selection and line styles

void TmqWomensHealthMRX::lbReportTypesClick()
{
    // Has to come first, because it clears the pane that is filled below. With no selection it is
    // the only step, leaving the pane and header empty and the criteria and retrieve controls
    // disabled.
    acSetupReportctrlsExecute();
    TRRecord* record = SelectedRecord();
    if (!record)
        return;
    FUi->rptText->SetReport(record->StateText);
    FUi->rptText->ScrollToTop();
    // Showing the text counts as viewing it. A report finishing for the selected type also passes
    // through here, so it loses the mark at once. The complement is computed as an int, hence the
    // cast back to quint8.
    record->Flags &= static_cast<quint8>(~rfNotViewed);
    RepaintReportTypes();
}

void TmqWomensHealthMRX::RepaintReportTypes()
{
    TmqListBox* list = FUi->lbReportTypes;
    for (int i = 0; i < list->Count(); ++i) {
        const TRRecord* record = Record(i);
        const bool running = record && (record->Flags & rfPending);
        QListWidgetItem* item = list->item(i);
        // True only when the mark and the state disagree: running without an icon (true == true)
        // sets it, and idle with an icon (false == false) removes it. Lines that already match are
        // left alone.
        if (running == item->icon().isNull())
            item->setIcon(running ? style()->standardIcon(QStyle::SP_BrowserReload) : QIcon());
    }
    // The font styles are worked out from the records while painting, so the list widget can't
    // notice that they changed and has to be told to repaint.
    list->viewport()->update();
    emit ReportStatesChanged();
}

bool TmqWomensHealthMRX::SelectedReportRunning() const
{
    const TRRecord* record = SelectedRecord();
    return record && (record->Flags & rfPending);
}

void TmqWomensHealthMRX::acSetupReportctrlsExecute()
{
    TmqListBox* list = FUi->lbReportTypes;
    const int i = list->ItemIndex();
    const TRRecord* record = Record(i);
    FUi->rptText->Clear();
    FUi->pnlHeader->setText(i < 0 ? QString() : list->GetDisplayText(i));
    const QString panel = Piece(SelectedLine(), list->Delimiter(), CRITERIA_PIECE);
    const bool noCriteria = panel == NO_CRITERIA;
    FUi->acDefineRptCriteria->setEnabled(i >= 0 && !noCriteria);
    // Retrieval needs either stored criteria or a type that takes none. RetrieveReport reads the
    // resulting state of the action before it starts a job.
    const bool canRetrieve = record && (record->HasCriteria || noCriteria);
    FUi->btnRetrieve->setEnabled(canRetrieve);
    FUi->acRetrieveReport->setEnabled(canRetrieve);
}

TFontStyles TmqWomensHealthMRX::ReportItemStyle(const TmqListBox* list, int index) const
{
    TFontStyles styles = 0;
    const TRRecord* record = list ? list->Items().ObjectAs<TRRecord>(index) : nullptr;
    if (!record)
        return styles;
    // The set has eight bits, so only the values 0 to 7 have a place in it. A stored 3 adds 1 << 3
    // = 8, while a stored 8 or 200 adds nothing and is never used as a shift count. A finished
    // report not yet viewed gets both styles combined.
    if ((record->Flags & rfHasReport) && FHasReportFStyle <= 7)
        styles |= static_cast<TFontStyles>(1u << FHasReportFStyle);
    if ((record->Flags & rfNotViewed) && FHasReportNotViewedFStyle <= 7)
        styles |= static_cast<TFontStyles>(1u << FHasReportNotViewedFStyle);
    return styles;
}

void TmqWomensHealthMRX::lbReportTypesBeforeDraw(int index, const QRect&, QStyle::State,
                                                 QFont& font)
{
    if (FUi->lbReportTypes->Count() > 0)
        ApplyFontStyles(font, ReportItemStyle(FUi->lbReportTypes, index));
}

// ---- Report jobs

void TmqWomensHealthMRX::acRetrieveReportExecute()
{
    TmqListBox* list = FUi->lbReportTypes;
    const int i = list->ItemIndex();
    TRRecord* record = Record(i);
    if (!record)
        return;
    // Declining leaves the running job and its record untouched. The question comes up only for a
    // pending job, so an idle or finished type starts over without asking.
    if ((record->Flags & rfPending) && !ConfirmYesNo(MSG_JOB_PENDING))
        return;
    // The old job is cancelled while its handle is still in the record, since the new job's handle
    // is about to take its place. For a record without a job this does nothing.
    CancelJob(record);
    *FCriteriaLines = CaptureTextToLines(record->CriteriaText);
    // The parameter list is a member reused by every retrieval. Without clearing it, the previous
    // report's parameters would be sent along with the new ones.
    FParams->Clear();
    FParams->Append(CriteriaToParams(*FCriteriaLines));
    SetRecordState(record, STATE_IN_PROGRESS, rfPending, 0);
    FUi->rptText->SetReport(record->StateText);
    if (IHostSession* session = mqSession())
        record->JobHandle = session->CallRPCAsync(
            RPC_GETRPT, GetReportParams(list->GetIEN(i), *FParams, FUi->ckbPageLength->isChecked()),
            this);
    // A start the session could not make (it has said why) leaves no job that could end.
    if (record->JobHandle <= 0) {
        SetRecordState(record, STATE_NOT_STARTED, rfIdle, 0);
        // The pane belongs to the selected type only, so the selection is compared again before
        // this record's text is put there.
        if (record == SelectedRecord())
            FUi->rptText->SetReport(record->StateText);
    }
    RepaintReportTypes();
}

THostStatus TmqWomensHealthMRX::OnRPCComplete(int handle, const TReportText& result) noexcept
{
    try {
        // Idle records hold handle 0: only a real handle can name a job.
        if (handle <= 0)
            return THostStatus::Ok;
        // Both lookups below use this one snapshot, so the record and the index found for the
        // handle describe the same line.
        const std::vector<TRRecord*> records = Records();
        TRRecord* record = RecordOfJob(handle, records);
        // A handle that no record holds any more, such as that of a job already cancelled, is
        // answered with Ok and changes nothing.
        if (!record)
            return THostStatus::Ok;
        const int i = IndexOfJob(handle, records);
        SetRecordState(record, result, rfHasReport | rfNotViewed, 0);
        TmqListBox* list = FUi->lbReportTypes;
        // For a line whose discard field is true the criteria last for one report: a type that
        // needs them can't be retrieved again until new ones are set. This must precede
        // lbReportTypesClick, which derives the state of the retrieve controls from HasCriteria.
        if (i != -1 && StrToBool(Piece(list->Items()[i], list->Delimiter(), DISCARD_PIECE))) {
            record->HasCriteria = false;
            record->CriteriaText.clear();
        }
        RepaintReportTypes();
        if (record == SelectedRecord())
            lbReportTypesClick();
        // The handler runs last, once the record, list and pane are up to date, so it can already
        // read the new report through ReportText with the index it is given.
        if (FReportArrived && i != -1)
            FReportArrived(i);
        return THostStatus::Ok;
    } catch (...) {
        return THostStatus::Failed;
    }
}

THostStatus TmqWomensHealthMRX::OnRPCInterrupted(int handle) noexcept
{
    try {
        TRRecord* record = handle > 0 ? RecordOfJob(handle, Records()) : nullptr;
        if (!record)
            return THostStatus::Ok;
        // The discard field is not looked at here, so an interruption does not clear the criteria
        // as a finished report may.
        SetRecordState(record, STATE_INTERRUPTED, rfIdle, 0);
        RepaintReportTypes();
        if (record == SelectedRecord())
            lbReportTypesClick();
        return THostStatus::Ok;
    } catch (...) {
        return THostStatus::Failed;
    }
}

void TmqWomensHealthMRX::CancelJob(TRRecord* record)
{
    // A record without a job is left exactly as it is, so callers need not check first. Neither
    // the list nor the pane is refreshed here; that is left to the caller.
    if (!record || record->JobHandle <= 0)
        return;
    if (IHostSession* session = mqSession())
        session->CancelRPCAsync(record->JobHandle);
    SetRecordState(record, STATE_NOT_REQUESTED, rfIdle, 0);
}

void TmqWomensHealthMRX::pmReportPopup()
{
    const TRRecord* record = SelectedRecord();
    // Worked out each time the menu is about to show. The cancel item is hidden rather than greyed
    // when no job runs, while the print and export items follow the two actions set below through
    // BindToAction.
    FUi->mnuCancelReport->setVisible(record && (record->Flags & rfPending));
    const bool selected = FUi->lbReportTypes->ItemIndex() >= 0;
    FUi->acPrintReport->setEnabled(selected);
    FUi->acExportExcel->setEnabled(selected);
}

void TmqWomensHealthMRX::rptTextContextMenu(const QPoint& pos)
{
    // popup returns at once, without waiting for a choice, so jobs can finish while the menu is
    // open.
    pmReport->popup(FUi->rptText->viewport()->mapToGlobal(pos));
}

// The menu was offered for a running job; a report that arrived meanwhile is kept.
void TmqWomensHealthMRX::mnuCancelReportClick()
{
    TRRecord* record = SelectedRecord();
    if (!record || !(record->Flags & rfPending))
        return;
    CancelJob(record);
    // CancelJob returns early for a record without a positive handle. Setting the state here as
    // well ends the pending mark in that case too.
    SetRecordState(record, STATE_NOT_REQUESTED, rfIdle, 0);
    FUi->rptText->SetReport(record->StateText);
    RepaintReportTypes();
}

bool TmqWomensHealthMRX::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FUi->rptText && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The modifiers are compared as a whole, so F10 with Ctrl and Shift held together is not
        // taken. Returning true below keeps the key from also reaching the pane.
        const bool shiftF10 = key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier;
        if (shiftF10 || key->key() == Qt::Key_Menu) {
            // Where the caret would be: the pane's top left corner.
            rptTextContextMenu(QPoint(4, 4));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TmqWomensHealthMRX::acDefineRptCriteriaExecute()
{
    TmqListBox* list = FUi->lbReportTypes;
    const int i = list->ItemIndex();
    TRRecord* record = Record(i);
    if (!record)
        return;
    *FCriteriaLines = CaptureTextToLines(record->CriteriaText);
    const QString panel = Piece(list->Items()[i], list->Delimiter(), CRITERIA_PIECE);
    // The action is disabled for such types, but the handler is public and can be called directly,
    // so the case is answered here too.
    if (panel == NO_CRITERIA) {
        ShowInfo(MSG_NO_CRITERIA);
        return;
    }
    const qint64 reportType = list->GetIEN(i);
    // The list gives the number as 64 bits and the dialog takes an int. A number that doesn't fit
    // is refused, since a narrowed one would name a different report type.
    if (reportType < std::numeric_limits<int>::min() ||
        reportType > std::numeric_limits<int>::max()) {
        ShowError(QStringLiteral("The report type number %1 is out of range.").arg(reportType));
        return;
    }
    // The dialog edits FCriteriaLines in place, and the record is written only after a result of
    // 1. Cancelling therefore loses nothing: the working lines are filled from the record again at
    // the next use.
    if (!FCriteriaDialogRunner ||
        FCriteriaDialogRunner(*FCriteriaLines, static_cast<int>(reportType), panel) != 1)
        return;
    // Asked after the dialog has closed, so a job that ended meanwhile raises no question.
    // Declining keeps the job running and drops the criteria just entered.
    if (record->Flags & rfPending) {
        if (!ConfirmYesNo(MSG_JOB_PENDING))
            return;
        CancelJob(record);
    }
    SetRecord(record, STATE_NEW_CRITERIA, rfIdle, 0, true, LinesToCaptureText(*FCriteriaLines));
    // Reloads the pane with the new state and enables retrieval, now that the record has criteria.
    lbReportTypesClick();
}

// ---- Print and export

void TmqWomensHealthMRX::acPrintReportExecute()
{
    IHostPrintService* printer = mqPrintService();
    if (!printer) {
        ShowError(QStringLiteral("No print service is available."));
        return;
    }
    QString error;
    const int code = printer->PrintText(FUi->rptText->Text(), QVariant(), QVariant(), QVariant(),
                                        PAGE_BREAK, &error);
    // The service's own message is preferred; the code is shown only when that message is empty.
    if (code != 0)
        ShowError(OrDefault(
            error, QStringLiteral("The report could not be printed (error %1).").arg(code)));
}

void TmqWomensHealthMRX::acExportExcelExecute()
{
    const QString fileName = FSaveDialogRunner ? FSaveDialogRunner() : QString();
    if (fileName.isEmpty())
        return;
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(FUi->rptText->Report().Utf8Text()) < 0 || !file.flush()) {
        ShowError(QStringLiteral("Cannot write %1: %2").arg(fileName, file.errorString()));
        return;
    }
    // Closed before the spreadsheet is asked to open the same file, so that this process no longer
    // holds it.
    file.close();
    IHostSpreadsheet* sheet = mqSpreadsheet();
    if (!sheet) {
        ShowError(QStringLiteral("No spreadsheet application is available."));
        return;
    }
    QString error;
    if (!sheet->Connect(&error)) {
        ShowError(
            OrDefault(error, QStringLiteral("The spreadsheet application cannot be reached.")));
        return;
    }
    // Set as soon as the connection stands, whether or not the file then opens, because the
    // destructor uses it to decide if there is a connection to end.
    FSpreadsheetConnected = true;
    if (!sheet->OpenDelimitedText(fileName, &error))
        ShowError(OrDefault(
            error, QStringLiteral("The spreadsheet application could not open %1.").arg(fileName)));
}

// ---- Automation surface

int TmqWomensHealthMRX::InstanceCount()
{
    return gInstances.load();
}

QString TmqWomensHealthMRX::Layout() const
{
    return QString::number(FUi->pnlLeft->width());
}

void TmqWomensHealthMRX::SetLayout(const QString& layout)
{
    // Only the part before the first colon counts: "250:7" is read as 250.
    const QString text = layout.section(QLatin1Char(':'), 0, 0);
    // A whole decimal integer: digits after an optional sign, nothing else.
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    if (!integer.match(text).hasMatch())
        return;
    bool ok = false;
    // A 32-bit number takes at most 11 characters with its sign, as in -2147483648. Text longer
    // than 12 is not converted at all: ok stays false, and the next check leaves the width
    // unchanged.
    const qlonglong n = text.size() > 12 ? 0 : text.toLongLong(&ok);
    if (!ok || n < std::numeric_limits<qint32>::min() || n > std::numeric_limits<qint32>::max())
        return;
    // A negative width is taken as 0, which the pane's minimum width (1) then raises.
    const int width = static_cast<int>(qMax<qlonglong>(0, n));
    // The two panes share the same total as before. With sizes 185 and 615, a layout of 250 gives
    // 250 and 550. A width beyond the total leaves 1 for the right pane in the request, and the
    // splitter fits both to the room it has.
    QList<int> sizes = FUi->Splitter1->sizes();
    const int total = qMax(1, sizes.value(0) + sizes.value(1));
    FUi->Splitter1->setSizes({width, qMax(1, total - width)});
    FUi->pnlLeft->resize(width, FUi->pnlLeft->height());
}

HRESULT TmqWomensHealthMRX::Get_HelpContext(int* value) noexcept
{
    if (!value)
        return E_POINTER;
    *value = FHelpContext;
    return S_OK;
}

HRESULT TmqWomensHealthMRX::Set_HelpContext(int value) noexcept
{
    FHelpContext = value;
    return S_OK;
}

HRESULT TmqWomensHealthMRX::Get_HasReportFStyle(TxFontStyle* value) noexcept
{
    if (!value)
        return E_POINTER;
    *value = HasReportFStyle();
    return S_OK;
}

HRESULT TmqWomensHealthMRX::Set_HasReportFStyle(TxFontStyle value) noexcept
{
    SetHasReportFStyle(value);
    return S_OK;
}

HRESULT TmqWomensHealthMRX::Get_HasReportNotViewedFStyle(TxFontStyle* value) noexcept
{
    if (!value)
        return E_POINTER;
    *value = HasReportNotViewedFStyle();
    return S_OK;
}

HRESULT TmqWomensHealthMRX::Set_HasReportNotViewedFStyle(TxFontStyle value) noexcept
{
    SetHasReportNotViewedFStyle(value);
    return S_OK;
}

HRESULT TmqWomensHealthMRX::Get_Layout(QString* value) noexcept
{
    if (!value)
        return E_POINTER;
    // Building the text can allocate and throw, unlike the style and help context accessors, which
    // only copy a number. The exception is turned into a result code because the method is
    // noexcept.
    try {
        *value = Layout();
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT TmqWomensHealthMRX::Set_Layout(const QString& value) noexcept
{
    try {
        SetLayout(value);
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT TmqWomensHealthMRX::GetProperty(int dispid, QVariant* value) noexcept
{
    if (!value)
        return E_POINTER;
    try {
        // Answers the two line styles, as plain integers, and the layout. Any other id, the help
        // context's included, gives DISP_E_MEMBERNOTFOUND and leaves value as it was.
        switch (dispid) {
        case mqWHealthMR::DISPID_HasReportFStyle:
            *value = static_cast<int>(HasReportFStyle());
            return S_OK;
        case mqWHealthMR::DISPID_HasReportNotViewedFStyle:
            *value = static_cast<int>(HasReportNotViewedFStyle());
            return S_OK;
        case mqWHealthMR::DISPID_Layout:
            *value = Layout();
            return S_OK;
        default:
            return DISP_E_MEMBERNOTFOUND;
        }
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT TmqWomensHealthMRX::PutProperty(int dispid, const QVariant& value) noexcept
{
    try {
        switch (dispid) {
        case mqWHealthMR::DISPID_HasReportFStyle:
        case mqWHealthMR::DISPID_HasReportNotViewedFStyle: {
            bool ok = false;
            // Text holding a number converts as well: "2" is accepted, "abc" is a type mismatch.
            // The setters then keep the low byte, so 257 is stored as 1.
            const int n = value.toInt(&ok);
            if (!ok)
                return DISP_E_TYPEMISMATCH;
            if (dispid == mqWHealthMR::DISPID_HasReportFStyle)
                SetHasReportFStyle(n);
            else
                SetHasReportNotViewedFStyle(n);
            return S_OK;
        }
        case mqWHealthMR::DISPID_Layout:
            // Checks only that the type can become text, not what the text says. A string that is
            // no valid width therefore returns S_OK and leaves the layout unchanged.
            if (!value.canConvert<QString>())
                return DISP_E_TYPEMISMATCH;
            SetLayout(value.toString());
            return S_OK;
        default:
            return DISP_E_MEMBERNOTFOUND;
        }
    } catch (...) {
        return E_FAIL;
    }
}

THostStatus TmqWomensHealthMRX::OnPatientEvent1(const QVariant&, int* result) noexcept
{
    if (result)
        *result = 0;
    return THostStatus::Ok;
}

// The message runs the application's pending events here. Its handling is not re-entered: a
// second message arriving while the first runs them is taken as done.
bool TmqWomensHealthMRX::event(QEvent* event)
{
    if (event->type() != static_cast<QEvent::Type>(mqWHealthMR::ProcessMessagesEventType))
        return QWidget::event(event);
    if (!FProcessingMessages) {
        FProcessingMessages = true;
        QCoreApplication::processEvents();
        FProcessingMessages = false;
    }
    return true;
}

// ---- Reports for the host application

int TmqWomensHealthMRX::SelectedReportType() const
{
    return FUi->lbReportTypes->ItemIndex();
}

void TmqWomensHealthMRX::SelectReportType(int index)
{
    // -1 is allowed and clears the selection, after which the click handler empties the pane. Any
    // other index outside the list keeps the present selection.
    if (index < -1 || index >= FUi->lbReportTypes->Count())
        return;
    FUi->lbReportTypes->SetItemIndex(index);
    lbReportTypesClick();
}

QString TmqWomensHealthMRX::CriteriaText(int index) const
{
    const TRRecord* record = Record(index);
    return record && record->HasCriteria ? record->CriteriaText : QString();
}

bool TmqWomensHealthMRX::SetCriteriaText(int index, const QString& text, QString* error)
{
    // error must point to a string, since it is written without a check. Messages count report
    // types from 1, so index 0 is named as report type 1.
    TRRecord* record = Record(index);
    if (!record) {
        *error = QStringLiteral("There is no report type %1.").arg(index + 1);
        return false;
    }
    TmqListBox* list = FUi->lbReportTypes;
    if (Piece(list->Items()[index], list->Delimiter(), CRITERIA_PIECE) == NO_CRITERIA) {
        *error = MSG_NO_CRITERIA;
        return false;
    }
    const QStringList lines = CaptureTextToLines(text);
    // Checked before the question about a running job, so text without criteria never costs the
    // user that job.
    if (FindCriteriaHeader(lines, 0) < 0) {
        *error = QStringLiteral("The text holds no report criteria.");
        return false;
    }
    if (record->Flags & rfPending) {
        if (!ConfirmYesNo(MSG_JOB_PENDING)) {
            // False with an empty error means that the user chose to keep the running job, which
            // lets the caller tell it from a real failure.
            error->clear();
            return false;
        }
        CancelJob(record);
    }
    SetRecord(record, STATE_NEW_CRITERIA, rfIdle, 0, true, LinesToCaptureText(lines));
    if (index == list->ItemIndex())
        lbReportTypesClick();
    list->viewport()->update();
    return true;
}

int TmqWomensHealthMRX::RetrieveReport(int index)
{
    // Retrieval works on the selected type, so the call moves the user's selection to index first.
    // An index outside the list starts nothing and gives 0.
    SelectReportType(index);
    const TRRecord* record = Record(index);
    if (!record || !FUi->acRetrieveReport->isEnabled())
        return 0;
    acRetrieveReportExecute();
    // A positive value is the job's handle. If the user declined to cancel an earlier job, it is
    // the handle of that job, still running.
    return record->JobHandle;
}

bool TmqWomensHealthMRX::ReportPending(int index) const
{
    const TRRecord* record = Record(index);
    return record && (record->Flags & rfPending);
}

QByteArray TmqWomensHealthMRX::ReportText(int index) const
{
    // The record keeps the lines; the automation surface hands them out as comma text.
    const TRRecord* record = Record(index);
    // Stays empty both for an unknown index and for a record without lines. The last argument of
    // AppendCommaItem marks the first line of the text.
    QByteArray text;
    if (record)
        for (int i = 0; i < record->StateText.LineCount(); ++i)
            AppendCommaItem(text, record->StateText.LineUtf8(i), i == 0);
    return text;
}

// The export file, written as the pane's export writes it.
bool TmqWomensHealthMRX::ExportReport(int index, const QString& fileName, QString* error)
{
    // Takes the text from the record and not from the pane, so the type need not be selected.
    const TRRecord* record = Record(index);
    if (!record) {
        *error = QStringLiteral("There is no report type %1.").arg(index + 1);
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the target only in commit. The chain below
    // reaches commit only after a complete write, so a failed open or write leaves an existing
    // file as it was.
    QSaveFile file(fileName);
    const QByteArray bytes = record->StateText.Utf8Text();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = QStringLiteral("Cannot write %1: %2").arg(fileName, file.errorString());
        return false;
    }
    return true;
}
