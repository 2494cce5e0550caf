// The report commands of TmqWomensHealthMRX: print, preview, PDF, export, the chart view, find
// and pages, each handed to its part.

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

// Print, preview, PDF and export take the report the pane holds, whereas the host's methods by
// index read the record's text.
void TmqWomensHealthMRX::acPrintReportExecute()
{
    FCommands->Print(FUi->rptText->Report());
}

void TmqWomensHealthMRX::acPrintPreviewExecute()
{
    FCommands->Preview(FUi->rptText->Report());
}

void TmqWomensHealthMRX::acSaveReportPdfExecute()
{
    FCommands->SavePdf(FUi->rptText->Report(), SelectedName());
}

void TmqWomensHealthMRX::SetSaveDialogRunner(TSaveDialogRunner runner)
{
    FCommands->SetSaveDialogRunner(std::move(runner));
}

void TmqWomensHealthMRX::SetPdfDialogRunner(TSaveDialogRunner runner)
{
    FCommands->SetPdfDialogRunner(std::move(runner));
}

QString TmqWomensHealthMRX::ProposedFileName(const QString& suffix) const
{
    return TmqReportCommands::ProposedFileName(SelectedName(), suffix);
}

void TmqWomensHealthMRX::acExportExcelExecute()
{
    FCommands->Export(FUi->rptText->Report(), SelectedName());
}

// Does nothing without a selected record or when its table is empty. The report text goes along
// with the table.
void TmqWomensHealthMRX::acExportTableExecute()
{
    if (const TRRecord* record = SelectedRecord(); record && !record->Table.IsEmpty())
        FCommands->ExportTable(record->Table, record->StateText, SelectedName());
}

// Text and chart are shown in turn, never both, and the focus moves to the visible one. The cast
// gives the two branches a common type, QWidget*.
void TmqWomensHealthMRX::acShowChartExecute(bool on)
{
    FUi->rptText->setVisible(!on);
    FChart->setVisible(on);
    (on ? static_cast<QWidget*>(FChart) : FUi->rptText)->setFocus();
}

// A chart needs three things: a record, a table that is not empty, and the rfHasReport flag. If
// one is lacking, the chart gets an empty table, so nothing of the record shown before stays in
// it.
void TmqWomensHealthMRX::ShowRecordChart(const TRRecord* record)
{
    const bool has = record && !record->Table.IsEmpty() && (record->Flags & rfHasReport);
    FChart->SetTable(has ? record->Table : TReportTable(), SelectedName());
    // Offered only for a report that carries its table.
    for (QAction* action : {acShowChart, acExportTable}) {
        action->setEnabled(has);
        action->setVisible(has);
    }
    // Once disabled and hidden, the command could no longer be unchecked by the user, so it is
    // done here.
    if (!has)
        acShowChart->setChecked(false);
}

// ---- Find and pages

void TmqWomensHealthMRX::SetNumberDialogRunner(TNumberDialogRunner runner)
{
    FNavigation->SetNumberDialogRunner(std::move(runner));
}

// The find and page commands hold no state here; FNavigation, which also keeps the number dialog's
// runner, does the work.
void TmqWomensHealthMRX::acFindReportExecute()
{
    FNavigation->Find();
}

void TmqWomensHealthMRX::acFindNextExecute()
{
    FNavigation->FindNext();
}

void TmqWomensHealthMRX::acFindPreviousExecute()
{
    FNavigation->FindPrevious();
}

void TmqWomensHealthMRX::acGoToPageExecute()
{
    FNavigation->GoToPage();
}

// ---- Automation surface
