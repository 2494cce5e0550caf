#pragma once

// The report viewer control: the report types the server offers on the left, one record of
// state per report type, the report pane on the right, and the report jobs started from it.
// The control is the face the host binds to; its parts do the work: the records and their
// jobs (TmqReportJobs), the report commands (TmqReportCommands), find and pages
// (TmqReportNavigation).

#include "mqHost.h"
#include "mqHostSession.h"
#include "mqReportChart.h"
#include "mqReportCommands.h"
#include "mqReportNavigation.h"
#include "mqWHealthMRUtil.h"
#include "mqWHealthMR_TLB.h"

#include <QFont>
#include <QRect>
#include <QStringList>
#include <QStyle>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

class QMenu;
class TmqListBox;
class TmqReportJobs;

namespace Ui {
class TmqWomensHealthMRX;
}

// A set of font styles: bit n stands for the TxFontStyle value n.
using TFontStyles = quint8;
// Applies the bold, italic, underline and strike-out bits to the font, clearing the others.
void ApplyFontStyles(QFont& font, TFontStyles styles);

class TmqWomensHealthMRX final : public QWidget,
                                 public ImqWomensHealthMRX,
                                 public ImqWomensHealthMRXReports,
                                 public IHostSessionEvents,
                                 public IHostPatientEvents
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TmqWomensHealthMRX)
    Q_INTERFACES(ImqWomensHealthMRX ImqWomensHealthMRXReports)
    // The automation properties by name.
    Q_PROPERTY(
        mqWHealthMR::TxFontStyle HasReportFStyle READ HasReportFStyle WRITE SetHasReportFStyle)
    Q_PROPERTY(mqWHealthMR::TxFontStyle HasReportNotViewedFStyle READ HasReportNotViewedFStyle WRITE
                   SetHasReportNotViewedFStyle)
    Q_PROPERTY(QString Layout READ Layout WRITE SetLayout)
    Q_PROPERTY(int HelpContext READ HelpContext WRITE SetHelpContext)

public:
    // Runs the criteria dialog: (capture lines, report type, panel name) -> 1 for OK.
    using TCriteriaDialogRunner = std::function<int(QStringList&, int, const QString&)>;

    // Creates the control on the host's current session: sets the default line styles and
    // loads the report types.
    explicit TmqWomensHealthMRX(QWidget* parent = nullptr);
    // Cancels the jobs still running and releases the records.
    ~TmqWomensHealthMRX() override;

    // The line styles, one byte each (defaults fsBold and fsItalic). Put stores the low byte
    // of any value; a value above 7 adds no style. The list shows a new value when it is next
    // painted.
    TxFontStyle HasReportFStyle() const { return static_cast<TxFontStyle>(FHasReportFStyle); }
    void SetHasReportFStyle(int value) { FHasReportFStyle = static_cast<quint8>(value); }
    TxFontStyle HasReportNotViewedFStyle() const
    {
        return static_cast<TxFontStyle>(FHasReportNotViewedFStyle);
    }
    void SetHasReportNotViewedFStyle(int value)
    {
        FHasReportNotViewedFStyle = static_cast<quint8>(value);
    }

    // The left pane's width as decimal text. Put takes the text before the first ":" as a
    // whole decimal integer within 32 bits and sets the width to it (a negative one to 0);
    // any other text leaves the width as it is.
    QString Layout() const;
    void SetLayout(const QString& layout);
    int HelpContext() const { return FHelpContext; }
    void SetHelpContext(int value) { FHelpContext = value; }

    // Controls alive in this process.
    static int InstanceCount();

    // ImqWomensHealthMRX.
    HRESULT Get_HelpContext(int* value) noexcept override;
    HRESULT Set_HelpContext(int value) noexcept override;
    HRESULT Get_HasReportFStyle(TxFontStyle* value) noexcept override;
    HRESULT Set_HasReportFStyle(TxFontStyle value) noexcept override;
    HRESULT Get_HasReportNotViewedFStyle(TxFontStyle* value) noexcept override;
    HRESULT Set_HasReportNotViewedFStyle(TxFontStyle value) noexcept override;
    HRESULT Get_Layout(QString* value) noexcept override;
    HRESULT Set_Layout(const QString& value) noexcept override;
    HRESULT GetProperty(int dispid, QVariant* value) noexcept override;
    HRESULT PutProperty(int dispid, const QVariant& value) noexcept override;

    // ImqWomensHealthMRXReports.
    QStringList ReportTypeLines() const override { return *FReportTypes; }
    int SelectedReportType() const override;
    void SelectReportType(int index) override;
    QString CriteriaText(int index) const override;
    bool SetCriteriaText(int index, const QString& text, QString* error) override;
    int RetrieveReport(int index) override;
    bool ReportPending(int index) const override;
    QByteArray ReportText(int index) const override;
    bool ExportReport(int index, const QString& fileName, QString* error) override;
    void CancelSelectedReport() override { mnuCancelReportClick(); }
    void SetReportArrivedHandler(std::function<void(int)> handler) override
    {
        FReportArrived = std::move(handler);
    }
    bool CheckRunCriteria(int index, QString* error) override;
    bool SaveReportPdf(int index, const QString& fileName, QString* error) override;
    bool PrintReportOn(int index, const QString& queue, QString* note, QString* error) override;
    bool SaveReportData(int index, TReportData what, const QString& fileName,
                        QString* error) override;

    // IHostPatientEvents: the control answers the first with 0 and ignores the others.
    THostStatus OnPatientEvent1(const QVariant& argument, int* result) noexcept override;
    THostStatus OnPatientEvent2() noexcept override { return THostStatus::Ok; }
    THostStatus OnPatientEvent3() noexcept override { return THostStatus::Ok; }

    // The font styles of line index of the list, from its record and the two line styles.
    TFontStyles ReportItemStyle(const TmqListBox* list, int index) const;

    // The record of line i of the report type list; nullptr outside the list.
    TRRecord* Record(int i) const;
    const QStringList& ReportTypes() const { return *FReportTypes; }
    const TMultList& Params() const { return *FParams; }

    using TSaveDialogRunner = TmqReportCommands::TSaveDialogRunner;
    using TNumberDialogRunner = TmqReportNavigation::TNumberDialogRunner;

    // Replace the criteria dialog and the save dialog, for hosts and tests that answer them
    // without showing them.
    void SetCriteriaDialogRunner(TCriteriaDialogRunner runner)
    {
        FCriteriaDialogRunner = std::move(runner);
    }
    void SetSaveDialogRunner(TSaveDialogRunner runner);
    void SetPdfDialogRunner(TSaveDialogRunner runner);
    void SetNumberDialogRunner(TNumberDialogRunner runner);

    // The commands a host puts in its File menu: Print, Print Preview, Save as PDF, Export.
    // They are enabled exactly while a report type is selected.
    QList<QAction*> FileActions() const;
    // Where an export or a PDF is proposed to go: the selected report type's name, made safe
    // as a file name, with suffix, in the folder last used or the user's documents folder.
    QString ProposedFileName(const QString& suffix) const;

    // Handlers.
    void lbReportTypesClick();
    void acSetupReportctrlsExecute();
    void lbReportTypesBeforeDraw(int index, const QRect& rect, QStyle::State state, QFont& font);
    void acRetrieveReportExecute();
    void acDefineRptCriteriaExecute();
    void acPrintReportExecute();
    void acExportExcelExecute();
    void acExportTableExecute();
    void acShowChartExecute(bool on);
    void acPrintPreviewExecute();
    void acSaveReportPdfExecute();
    void acFindReportExecute();
    void acFindNextExecute();
    void acFindPreviousExecute();
    void acGoToPageExecute();
    void pmReportPopup();
    void mnuCancelReportClick();
    void CancelJob(TRRecord* record);

    QMenu* ReportMenu() const { return pmReport; }
    TmqReportChart* ReportChart() const { return FChart; }
    // Whether the selected report type's job runs (what "Cancel Report Retrieval" acts on).
    bool SelectedReportRunning() const;

    // IHostSessionEvents: a finished report job, and one that ended with the connection.
    THostStatus OnRPCComplete(int handle, const TReportText& result) noexcept override;
    THostStatus OnRPCTable(int handle, const QByteArray& table) noexcept override;
    THostStatus OnRPCInterrupted(int handle) noexcept override;
    THostStatus OnRPCProgress(int handle, qint64 done, qint64 total) noexcept override;

signals:
    // A record's state or the selection changed.
    void ReportStatesChanged();
    // How far the job of report type index is (total -1: not known), as the server tells it.
    void ReportProgress(int index, qlonglong done, qlonglong total);
    // Where the report pane is: "Page n of m", or "Line n of m" in a report without pages.
    void OnReportPosition(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The message to process pending messages (ProcessMessagesEventType).
    bool event(QEvent* event) override;

private:
    void CreateEvent();
    void Initialize();
    void LoadReportTypes();
    void FreeReportRecords();
    void CancelRunningJobs() noexcept;
    std::vector<TRRecord*> Records() const;
    TRRecord* SelectedRecord() const;
    QString SelectedLine() const;
    int CriteriaFileType(const struct TCriteriaFile& file, int index, QString* error) const;
    void rptTextContextMenu(const QPoint& pos);
    void UpdateReportActions();
    // The selected report type's display name.
    QString SelectedName() const;
    // Repaints the report type list with a mark on each line whose job runs.
    void RepaintReportTypes();
    // The chart view and its commands follow the record the pane shows.
    void ShowRecordChart(const TRRecord* record);

    std::unique_ptr<Ui::TmqWomensHealthMRX> FUi;
    QMenu* pmReport = nullptr;
    TmqReportChart* FChart = nullptr;
    QAction* acShowChart = nullptr;
    QAction* acExportTable = nullptr;
    std::unique_ptr<QStringList> FReportTypes;
    std::unique_ptr<QStringList> FCriteriaLines;
    std::unique_ptr<TMultList> FParams;
    quint8 FHasReportFStyle = fsBold;
    quint8 FHasReportNotViewedFStyle = fsItalic;
    TCriteriaDialogRunner FCriteriaDialogRunner;
    std::unique_ptr<TmqReportJobs> FJobs;
    std::map<int, TReportTable> FPendingTables; // table parts waiting for their completion
    std::unique_ptr<TmqReportCommands> FCommands;
    std::unique_ptr<TmqReportNavigation> FNavigation;
    int FHelpContext = 0;
    bool FProcessingMessages = false;
    std::function<void(int)> FReportArrived;
    std::unordered_map<qint32, int> FJobPercent; // running job handle -> percent done
};
