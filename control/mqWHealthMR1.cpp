/*
 * Lets the user pick a report type, define its criteria, retrieve the report in the background and
 * read it in the pane. The list's records, reached through FJobs, are the shared state: commands
 * and session callbacks change a record, and the pane and the list marks are then redrawn from it.
 * Retrieving turns the stored criteria into parameters and starts a job with this control as its
 * sink; progress, table, completion and interruption come back by job handle. The constructor sets
 * up the widgets before the objects that use them, and the destructor cancels the jobs before it
 * frees the records.
 */
#include "mqWHealthMR1.h"

#include "ui_mqWHealthMR1.h"

#include "mqCriteriaText.h"
#include "mqListBox.h"
#include "mqMString.h"
#include "mqMessages.h"
#include "mqPanelLibraries.h"
#include "mqReportConstants.h"
#include "mqReportJobs.h"
#include "mqReportView.h"
#include "mqWHealthMR2.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMenu>

#include <QPainter>

#include <algorithm>
#include <atomic>
#include <limits>

namespace {

constexpr int kLeftPaneWidth = 185;
// The report type list's items: 1 + the percent their running mark shows, 0 for none.
constexpr int kPercentRole = Qt::UserRole + 16;

// The running mark of a job whose part done is known: a pie of that part in a ring.
QIcon ProgressMark(int percent, const QPalette& palette)
{
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF ring(2, 2, 18, 18);
    painter.setPen(QPen(palette.color(QPalette::Text), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(ring);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.color(QPalette::Highlight));
    // Qt measures pie angles in sixteenths of a degree, counterclockwise from three o'clock. So 90
    // * 16 starts at the top and the negative span runs clockwise: 25 percent gives -25 * 360 * 16
    // / 100 = -1440, a quarter turn.
    painter.drawPie(ring.adjusted(2, 2, -2, -2), 90 * 16, -percent * 360 * 16 / 100);
    return QIcon(pixmap);
}
constexpr int kNamePiece = 2;

// Counts the controls whose constructor has finished and whose destructor has not yet begun.
std::atomic<int> gInstances{0};

// Mirrors an action's enabled state and text on a control or menu item bound to it, and
// forwards the control's trigger to the action.
void BindToAction(QPushButton* button, QAction* action)
{
    // The changed signal tells only of later changes, so the present state is copied first.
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

// Widens (and heightens) a button placed at a designed position to its caption where the
// platform's font needs more room than the design gave, keeping its centre and staying within
// room pixels.
void FitCaption(QWidget* control, int room)
{
    const QSize needed = control->sizeHint();
    const int height = qMax(needed.height(), control->height());
    if (needed.width() <= control->width()) {
        control->resize(control->width(), height);
        return;
    }
    const int centre = control->x() + control->width() / 2;
    // A control at x 40 that is 100 wide and needs 140 has its centre at 90; with a room of 185 it
    // becomes 140 wide and moves to x 20. Taking the larger of room and the present width means
    // that a control already wider than room is not made narrower.
    const int width = qMin(needed.width(), qMax(room, control->width()));
    control->setGeometry(qMax(0, centre - width / 2), control->y(), width, height);
}

} // namespace

void ApplyFontStyles(QFont& font, TFontStyles styles)
{
    // Each style's value is the position of its bit in the set. All four properties are assigned,
    // so a style missing from the set is switched off even if the font came in with it.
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
    // setupUi creates the list, the pane and the find bar, so it has to run before the helper
    // objects below, which are given pointers to them.
    FUi->setupUi(this);
    FJobs = std::make_unique<TmqReportJobs>(FUi->lbReportTypes);
    FCommands = std::make_unique<TmqReportCommands>(this);
    FNavigation = std::make_unique<TmqReportNavigation>(FUi->rptText, FUi->fbFind, this);

    // The form's font is 11 pixels high; its children, the report list among them, inherit it.
    QFont formFont = font();
    formFont.setPixelSize(11);
    setFont(formFont);
    // Stretch 0 on the left and 1 on the right gives extra width to the report when the window
    // grows, while the list keeps its own width.
    FUi->Splitter1->setStretchFactor(0, 0);
    FUi->Splitter1->setStretchFactor(1, 1);
    FUi->Splitter1->setSizes({kLeftPaneWidth, qMax(1, width() - kLeftPaneWidth)});
    FUi->pnlLeft->resize(kLeftPaneWidth, FUi->pnlLeft->height());
    // The captions are fitted after the font is set, because the size hints depend on it.
    FitCaption(FUi->btnDCriteria, kLeftPaneWidth);
    FitCaption(FUi->btnRetrieve, kLeftPaneWidth);
    FitCaption(FUi->ckbPageLength, kLeftPaneWidth);

    pmReport = new QMenu(this);
    pmReport->setObjectName(QStringLiteral("pmReport"));
    pmReport->addAction(FUi->mnuCancelReport);
    pmReport->addSeparator();
    pmReport->addAction(FUi->mnuPrintReport);
    pmReport->addAction(FUi->mnuExportExcel);
    acExportTable = new QAction(tr("Export &Table..."), this);
    acExportTable->setObjectName(QStringLiteral("acExportTable"));
    pmReport->addAction(acExportTable);
    acShowChart = new QAction(tr("C&hart View"), this);
    acShowChart->setObjectName(QStringLiteral("acShowChart"));
    acShowChart->setCheckable(true);
    acShowChart->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H));
    pmReport->addAction(acShowChart);
    for (QAction* action : {acShowChart, acExportTable})
        action->setVisible(false);
    FChart = new TmqReportChart(FUi->pnlRight);
    FChart->hide();
    // The chart goes into the layout directly after the text pane and has a stretch of 1, so it
    // can fill the pane's place when it is shown.
    FUi->layRight->insertWidget(FUi->layRight->indexOf(FUi->rptText) + 1, FChart, 1);
    pmReport->addSeparator();
    pmReport->addAction(FUi->acCopyReport);
    pmReport->addAction(FUi->acSelectAllReport);
    pmReport->addAction(FUi->acFindReport);
    pmReport->addAction(FUi->acFindNext);
    pmReport->addAction(FUi->acFindPrevious);
    pmReport->addAction(FUi->acGoToPage);
    pmReport->addAction(FUi->acSaveReportPdf);
    // The menu shows the pane's own keys for Copy and Select All; the pane handles them, the
    // actions take them only while the menu is open.
    FUi->acCopyReport->setShortcut(QKeySequence::Copy);
    FUi->acSelectAllReport->setShortcut(QKeySequence::SelectAll);
    for (QAction* action : {FUi->acCopyReport, FUi->acSelectAllReport})
        action->setShortcutContext(Qt::WidgetShortcut);
    // The pane's keys work wherever the focus is inside the control.
    for (QAction* action :
         {FUi->acFindReport, FUi->acFindNext, FUi->acFindPrevious, FUi->acGoToPage, acShowChart}) {
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(action);
    }
    FUi->rptText->SetPageBreak(kPageBreak.toUtf8());

    BindToAction(FUi->btnDCriteria, FUi->acDefineRptCriteria);
    BindToAction(FUi->mnuPrintReport, FUi->acPrintReport);
    BindToAction(FUi->mnuExportExcel, FUi->acExportExcel);
    // This button is not tied to its action by BindToAction, so acSetupReportctrlsExecute has to
    // enable or disable the button and acRetrieveReport together.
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
    connect(acExportTable, &QAction::triggered, this, &TmqWomensHealthMRX::acExportTableExecute);
    connect(acShowChart, &QAction::toggled, this, &TmqWomensHealthMRX::acShowChartExecute);
    // The chart's request goes through the action's check mark: clearing it emits toggled, which
    // runs acShowChartExecute, so the menu and the view stay in step.
    connect(FChart, &TmqReportChart::ShowTextRequested, acShowChart, [this] {
        acShowChart->setChecked(false);
    });
    connect(FUi->acPrintPreview, &QAction::triggered, this,
            &TmqWomensHealthMRX::acPrintPreviewExecute);
    connect(FUi->acSaveReportPdf, &QAction::triggered, this,
            &TmqWomensHealthMRX::acSaveReportPdfExecute);
    connect(FUi->acCopyReport, &QAction::triggered, FUi->rptText, &TmqReportView::Copy);
    connect(FUi->acSelectAllReport, &QAction::triggered, FUi->rptText, &TmqReportView::SelectAll);
    connect(FUi->acFindReport, &QAction::triggered, this, &TmqWomensHealthMRX::acFindReportExecute);
    connect(FUi->acFindNext, &QAction::triggered, this, &TmqWomensHealthMRX::acFindNextExecute);
    connect(FUi->acFindPrevious, &QAction::triggered, this,
            &TmqWomensHealthMRX::acFindPreviousExecute);
    connect(FUi->acGoToPage, &QAction::triggered, this, &TmqWomensHealthMRX::acGoToPageExecute);
    connect(FUi->rptText, &TmqReportView::PositionChanged, this,
            &TmqWomensHealthMRX::OnReportPosition);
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
    // Loading the list needs FJobs, created above. It leaves no line selected, so the
    // UpdateReportActions call that follows disables the file actions.
    Initialize();
    UpdateReportActions();
    // Counted last: if the constructor throws before this, the destructor does not run and could
    // not take the count back.
    ++gInstances;
}

QList<QAction*> TmqWomensHealthMRX::FileActions() const
{
    return {FUi->acPrintReport, FUi->acPrintPreview, FUi->acSaveReportPdf, FUi->acExportExcel};
}

void TmqWomensHealthMRX::UpdateReportActions()
{
    // The file actions depend only on a line being selected. The same test runs again each time
    // the pane's menu opens.
    const bool selected = FUi->lbReportTypes->ItemIndex() >= 0;
    for (QAction* action : FileActions())
        action->setEnabled(selected);
}

TmqWomensHealthMRX::~TmqWomensHealthMRX()
{
    // The order matters: cancelling reads the job handles from the records, so the records are
    // freed afterwards. The list widget that holds them still exists here, since child widgets are
    // destroyed only after this body ends.
    --gInstances;
    CancelRunningJobs();
    FreeReportRecords();
    // Then the spreadsheet server is let go.
    FCommands.reset();
}

void TmqWomensHealthMRX::CreateEvent()
{
    // ReportItemStyle combines the two: a report that has arrived but was not viewed is bold and
    // italic, and viewing it leaves it bold.
    FHasReportFStyle = fsBold;
    FHasReportNotViewedFStyle = fsItalic;
}

void TmqWomensHealthMRX::Initialize()
{
    // FReportTypes doubles as the mark that this has run. A second call returns here, so the
    // report types are not listed twice and no second set of records is made.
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
    FJobs->Load(*FReportTypes);
    FUi->lbReportTypes->SetItemIndex(-1);
}

void TmqWomensHealthMRX::FreeReportRecords()
{
    FJobs->Free();
}

// A completion reaching a destroyed control would write into freed records: every job still
// running is cancelled first, so the session delivers nothing for it.
void TmqWomensHealthMRX::CancelRunningJobs() noexcept
{
    FJobs->CancelAll();
}

TRRecord* TmqWomensHealthMRX::Record(int i) const
{
    return FJobs->Record(i);
}

std::vector<TRRecord*> TmqWomensHealthMRX::Records() const
{
    return FJobs->Records();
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

QString TmqWomensHealthMRX::SelectedName() const
{
    return Piece(SelectedLine(), FUi->lbReportTypes->Delimiter(), kNamePiece);
}

// ---- Selection and line styles

void TmqWomensHealthMRX::lbReportTypesClick()
{
    // The setup clears the pane, so it has to come before the record's text is shown.
    // OnRPCComplete and OnRPCInterrupted also call this method to refresh the pane when their job
    // belongs to the selected line.
    acSetupReportctrlsExecute();
    TRRecord* record = SelectedRecord();
    if (!record)
        return;
    FUi->rptText->SetReport(record->StateText);
    FUi->rptText->ScrollToTop();
    ShowRecordChart(record);
    // Only the not-viewed bit is dropped; the other flags stay, so a report that has arrived keeps
    // its bold line. The repaint comes after this so that the list shows the change.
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
        // The running mark: a pie of the part done once the server tells it, else the busy mark.
        const auto known = running ? FJobPercent.find(record->JobHandle) : FJobPercent.end();
        // -1 stands for no known percentage, whether the job is not running or has not yet
        // reported a total.
        const int percent = known != FJobPercent.end() ? known->second : -1;
        // The item is touched only when its mark is out of date. The role holds percent + 1, so an
        // item that never had the data reads as 0, the same as no percentage. The second test is
        // true when a running line has no icon yet, or when a line that stopped still has one.
        if (item->data(kPercentRole).toInt() != percent + 1 || running == item->icon().isNull()) {
            item->setData(kPercentRole, percent + 1);
            item->setIcon(percent >= 0 ? ProgressMark(percent, palette())
                          : running    ? style()->standardIcon(QStyle::SP_BrowserReload)
                                       : QIcon());
            item->setToolTip(percent >= 0 ? tr("Retrieving: %1% done").arg(percent) : QString());
        }
    }
    list->viewport()->update();
    emit ReportStatesChanged();
}

bool TmqWomensHealthMRX::SelectedReportRunning() const
{
    return FJobs->Running(FUi->lbReportTypes->ItemIndex());
}

void TmqWomensHealthMRX::acSetupReportctrlsExecute()
{
    TmqListBox* list = FUi->lbReportTypes;
    const int i = list->ItemIndex();
    const TRRecord* record = Record(i);
    FUi->rptText->Clear();
    FUi->pnlHeader->setText(i < 0 ? QString() : list->GetDisplayText(i));
    // With no line selected, noCriteria is false and record is null, so the header is blank and
    // both criteria and retrieval are disabled. A type that takes no criteria can be retrieved at
    // once; the others need criteria in their record first.
    const bool noCriteria = i >= 0 && !FJobs->TakesCriteria(i);
    FUi->acDefineRptCriteria->setEnabled(i >= 0 && !noCriteria);
    const bool canRetrieve = record && (record->HasCriteria || noCriteria);
    FUi->btnRetrieve->setEnabled(canRetrieve);
    FUi->acRetrieveReport->setEnabled(canRetrieve);
    UpdateReportActions();
}

TFontStyles TmqWomensHealthMRX::ReportItemStyle(const TmqListBox* list, int index) const
{
    TFontStyles styles = 0;
    const TRRecord* record = list ? list->Items().ObjectAs<TRRecord>(index) : nullptr;
    if (!record)
        return styles;
    // A style value above 7 adds nothing, so storing such a value in one of the two fields turns
    // that marking off.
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
    const int i = FUi->lbReportTypes->ItemIndex();
    TRRecord* record = Record(i);
    if (!record)
        return;
    // Every report type is listed; one is run only by a user who holds the report key.
    if (!mqUserHoldsKey(kReportsKey)) {
        ShowError(MissingKeyText(kReportsKey));
        return;
    }
    // Declining leaves the running job and its record as they are. Without a running job,
    // CancelJob below does nothing.
    if ((record->Flags & rfPending) && !ConfirmYesNo(kMsgJobPending))
        return;
    CancelJob(record);
    *FCriteriaLines = CaptureTextToLines(record->CriteriaText);
    FParams->Clear();
    FParams->Append(CriteriaToParams(*FCriteriaLines));
    // The in-progress state is set before Start, which then stores the handle in the record or, on
    // failure, replaces this state with the not-started one. Setting it afterwards would hide that
    // failure.
    SetRecordState(record, kStateInProgress, rfPending, 0);
    FUi->rptText->SetReport(record->StateText);
    ShowRecordChart(record);
    // A failed start has changed the record's text, so the pane is filled again, but only if this
    // record is still the selected one.
    if (FJobs->Start(i, *FParams, FUi->ckbPageLength->isChecked(), this) <= 0 &&
        record == SelectedRecord())
        FUi->rptText->SetReport(record->StateText);
    RepaintReportTypes();
}

THostStatus TmqWomensHealthMRX::OnRPCTable(int handle, const QByteArray& table) noexcept
{
    try {
        // A table that cannot be read is left out: the report's text is whole without it.
        TReportTable parsed;
        QString why;
        // The table waits under its job's handle until OnRPCComplete takes it. A second table for
        // the same handle replaces the first.
        if (ParseReportTable(table, &parsed, &why))
            FPendingTables[handle] = std::move(parsed);
        return THostStatus::Ok;
    } catch (...) {
        // The method is noexcept, so an exception that got out would end the program; it is turned
        // into a status for the session instead.
        return THostStatus::Failed;
    }
}

THostStatus TmqWomensHealthMRX::OnRPCComplete(int handle, const TReportText& result) noexcept
{
    // The percentage goes first, before anything can fail, so the repaint below no longer finds
    // one for this handle.
    FJobPercent.erase(handle);
    try {
        TReportTable table;
        // The waiting table is taken out before the record is looked up, so it does not stay
        // behind when no record holds the handle.
        if (auto it = FPendingTables.find(handle); it != FPendingTables.end()) {
            table = std::move(it->second);
            FPendingTables.erase(it);
        }
        const int i = FJobs->Complete(handle, result);
        if (i < 0)
            return THostStatus::Ok;
        // Assigned even when no table came, so that a table from an earlier run does not remain
        // beside the new text.
        Record(i)->Table = std::move(table);
        RepaintReportTypes();
        // The user is already looking at this line, so its report is shown now and counts as
        // viewed. For other lines the not-viewed mark stays until they are clicked.
        if (i == FUi->lbReportTypes->ItemIndex())
            lbReportTypesClick();
        if (FReportArrived)
            FReportArrived(i);
        return THostStatus::Ok;
    } catch (...) {
        return THostStatus::Failed;
    }
}

THostStatus TmqWomensHealthMRX::OnRPCProgress(int handle, qint64 done, qint64 total) noexcept
{
    try {
        const int i = IndexOfJob(handle, Records());
        if (i < 0)
            return THostStatus::Ok;
        if (total > 0) {
            // Whole-number division rounds down, so 50 of 200 gives 25 and 1 of 3 gives 33. The
            // cap holds the mark at 100 if done runs past total.
            const int percent = static_cast<int>(std::min<qint64>(100, done * 100 / total));
            const auto [it, added] = FJobPercent.try_emplace(handle, percent);
            // The list is repainted only for the first report or a new whole percent, however
            // often progress arrives. The ReportProgress signal below is sent every time, even
            // when the total is not known.
            if (added || it->second != percent) {
                it->second = percent;
                RepaintReportTypes();
            }
        }
        emit ReportProgress(i, done, total);
        return THostStatus::Ok;
    } catch (...) {
        return THostStatus::Failed;
    }
}

THostStatus TmqWomensHealthMRX::OnRPCInterrupted(int handle) noexcept
{
    FJobPercent.erase(handle);
    try {
        const int i = FJobs->Interrupt(handle);
        if (i < 0)
            return THostStatus::Ok;
        RepaintReportTypes();
        // When the interrupted job belongs to the selected line, the pane changes from the
        // in-progress text to the interrupted one.
        if (i == FUi->lbReportTypes->ItemIndex())
            lbReportTypesClick();
        return THostStatus::Ok;
    } catch (...) {
        return THostStatus::Failed;
    }
}

void TmqWomensHealthMRX::CancelJob(TRRecord* record)
{
    FJobs->Cancel(record);
}

void TmqWomensHealthMRX::pmReportPopup()
{
    const TRRecord* record = SelectedRecord();
    // Cancel is offered only while the selected line's job is pending. This is decided as the menu
    // opens, since a job can end at any time between two openings.
    FUi->mnuCancelReport->setVisible(record && (record->Flags & rfPending));
    UpdateReportActions();
}

void TmqWomensHealthMRX::rptTextContextMenu(const QPoint& pos)
{
    // The position is relative to the viewport, which is what eventFilter passes as well. popup
    // returns at once, so callbacks may change the record while the menu is open.
    pmReport->popup(FUi->rptText->viewport()->mapToGlobal(pos));
}

// The menu was offered for a running job; a report that arrived meanwhile is kept.
void TmqWomensHealthMRX::mnuCancelReportClick()
{
    TRRecord* record = SelectedRecord();
    if (!record || !(record->Flags & rfPending))
        return;
    CancelJob(record);
    // CancelJob leaves a record without a positive handle untouched, so the state is set here too
    // and the line does not stay pending.
    SetRecordState(record, kStateNotRequested, rfIdle, 0);
    FUi->rptText->SetReport(record->StateText);
    RepaintReportTypes();
}

bool TmqWomensHealthMRX::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FUi->rptText && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Shift has to be the only modifier with F10, while the menu key counts with any.
        // Returning true keeps the key from reaching the pane as well.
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
    if (!FJobs->TakesCriteria(i)) {
        ShowInfo(kMsgNoCriteria);
        return;
    }
    const QString panel = FJobs->Panel(i);
    const qint64 reportType = list->GetIEN(i);
    // The list gives a 64-bit number but the dialog takes an int. Where int has 32 bits,
    // 2147483647 still passes and 2147483648 is refused rather than cut down to another report
    // type's number.
    if (reportType < std::numeric_limits<int>::min() ||
        reportType > std::numeric_limits<int>::max()) {
        ShowError(QStringLiteral("The report type number %1 is out of range.").arg(reportType));
        return;
    }
    // Only a result of 1 accepts the criteria. With any other result the record keeps its old
    // ones, and the edited lines are reloaded from the record next time.
    if (!FCriteriaDialogRunner ||
        FCriteriaDialogRunner(*FCriteriaLines, static_cast<int>(reportType), panel) != 1)
        return;
    // The question about a running job comes after the dialog, so closing the dialog without
    // accepting leaves the job alone. Answering no keeps the job and drops the new criteria.
    if (record->Flags & rfPending) {
        if (!ConfirmYesNo(kMsgJobPending))
            return;
        CancelJob(record);
    }
    TmqReportJobs::AcceptCriteria(record, LinesToCaptureText(*FCriteriaLines));
    // Runs the selection again, because the new criteria may allow retrieval now, and the pane has
    // to show the record's new state.
    lbReportTypesClick();
}

// ---- Print and export

int TmqWomensHealthMRX::InstanceCount()
{
    // The counter is atomic, so it can be read here while another thread changes it; the number
    // may be out of date as soon as it is returned.
    return gInstances.load();
}
