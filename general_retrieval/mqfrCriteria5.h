#pragma once

// The general retrieval criteria panel: a report builder whose screen, print and sort choices
// are filed item by item into a working definition entry on the server (file 9002086.88),
// while the choices of its Report Type tab travel in the capture text with the entry's number.
//
// The working entry is a temporary entry this panel created in this dialog run, a saved
// definition the user picked, or the entry the stored criteria name. Only an entry created in
// this run is ever deleted by the panel.
//
// One class, its handlers split by tab over the source files beside this one.

#include "mqCriteriaPanel.h"
#include "mqHostSession.h"

#include <QFrame>
#include <QString>
#include <QStringList>

#include <memory>

namespace Ui {
class TfrCriteria5;
}

class TFMLister;
class QLineEdit;
class TmqDateBox;
class TmqListBox;
class TmqRPCBShim;
struct TFilingResult;

class TfrCriteria5 final : public QFrame, public ICriteriaPanel
{
    Q_OBJECT
    Q_INTERFACES(ICriteriaPanel)
    Q_DISABLE_COPY_MOVE(TfrCriteria5)

public:
    explicit TfrCriteria5(QWidget* parent = nullptr);
    // Makes no server call: the working entry is not deleted when the panel goes away.
    ~TfrCriteria5() override;

    void CancelCriteria() override;
    QString GetCriteria() override;
    void SetCriteria(const QStringList& lines) override;
    bool ValidateCriteria(QString& message) override;

    // The panel's state, as tests read it.
    QString TmpFileIEN() const { return FTmpFileIEN; }
    bool CreatedNewEntry() const { return FCreatedNewEntry; }
    int TotalWidth() const { return FTotalWidth; }
    const QStringList& PrintWidths() const { return FPrintWidths; }
    const QStringList& PrintOrder() const { return FPrintOrder; }

    // Shared by the tabs.
    QString ReportTypeCode() const;
    static int CheckedCount(const TmqListBox* list);
    void UncheckAllExcept(TmqListBox* list, int keep, bool resetWidths);
    void ClearDefinition(bool resetControls);
    void UpdateReportDefControls();
    void ShowTotalWidth();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetUpAccess();
    // Report Type tab and the working entry.
    void acCreateTMPEntryExecute();
    void acDeleteTMPEntryExecute();
    void pgGRChange(int index);
    void rgReportTypeClick();
    void rgReportDefClick();
    void ckbSelAllClick();
    void ckbSaveLogicClick();
    void rgCountTypeClick();
    void cbExRepDefChange(int index);
    // The entry to work on for the saved definition picked: the definition itself (with a
    // savepoint on the server), a private copy of another user's, or none when refused.
    QString PickedEntry(const QString& picked, bool* copy);
    void ApplyReportType();

    // Capture and restore.
    void RestoreCriteria(const QStringList& lines);
    // Restores the control the header at index names, by the header's type code.
    void RestoreControl(const QStringList& lines, int header);
    // RestoreControl for the header line, when the lines hold it.
    void RestoreSection(const QStringList& lines, const QString& header);
    // Puts back the definitions kept under a savepoint in this run, all of them (Cancel) or
    // all but the one reported on, whose savepoint is forgotten (OK).
    void EndSavepoints(bool keepWorkingEntry);
    // The checks of ValidateCriteria that read the entry's lists; each failure is appended.
    void CheckDefinition(QString* message);
    // Asks whether to run a report whose screens hold an item with no values; false when the
    // user declines.
    bool AcceptEmptyScreens(QString* message);

    // Print Fields tab.
    void tsPrintShow();
    void lbPrintItemsClick();
    void lbPrintItemsClickCheck(int index);
    void spnWidthChange();
    void btnSaveValueClick();
    void acAdjustTWExecute();
    void ckbPUnSelClick();
    void rgMarginClick();
    // Marks, widths and total of the print items as the entry holds them.
    void ResyncPrintItems();
    // The print order from the stored print items (reply lines of SPITEMS, in the order the
    // report prints them): explicit when a line carries its place in a filed order.
    void LoadPrintOrder(const QStringList& stored);
    // The print order after a check mark changed: by name while none is filed (as the report
    // prints), else the filed one with a newly chosen field at its end, filed again.
    void SyncPrintOrder();
    // Files the print order into the entry; a refusal puts back what the entry holds.
    void FilePrintOrder();
    void ShowPrintOrder();
    void lbPrintOrderChange();
    void btnMoveUpClick();
    void btnMoveDownClick();
    void MovePrintField(int by);
    // Says beside the width box whether its value is out of bounds.
    void ShowWidthBounds(bool outOfBounds);

    // Screen Criteria tab.
    void tsScreenShow();
    void lbScreenItemsClick();
    void lbScreenItemsClickCheck(int index);
    void HideValueEditors();
    void DispatchScreenItem(int index);
    // The file a pointer item's values point into: the item line after its first "|", up to
    // the first ",".
    QString ScreenItemFile(int index) const;
    // The check mark of item index as the entry holds it (the item is stored or not).
    void ResyncScreenMark(int index);

    // Value editors.
    void acSetupNumValueExecute();
    void acSetupTxtValueExecute();
    void acSetupYNValueExecute();
    void acSetupDateExecute();
    void acSetupSetOfCodesExecute();
    void acSetupPointerExecute();
    bool edNumericKeyPress(QChar key);
    void edNumericChange();
    void edTextChange();
    void rgYesNoClick();
    void dtBeginDateChange();
    // The exit handler of the panel's date boxes.
    void DateBoxExit(TmqDateBox* box);
    void lbSetOfCodesClickCheck(int index);
    void btnSelectPtrClick();
    void btnSaveNumericClick();
    void btnSaveTextClick();
    void btnSaveYesNoClick();
    void btnSaveDateRangeClick();
    void btnSaveSetOfCodesClick();
    void btnSavePtrClick();
    // Files FEntryParams as the values of the current screen item.
    void FileScreenValues();
    // Takes the longest texts of the boxes whose text is filed from the server's table.
    void ApplyTextLimits();
    // False, once the user is told, when the edit holds more than its limit takes.
    bool WithinTextLimit(QLineEdit* edit, const QString& field);
    // The stored values of the current screen item (a copy).
    QStringList CurrentValues() const;
    // Asks, at OK, whether a value or width changed and not saved is to be saved first;
    // false when the user wanted it saved and it could not be.
    bool OfferUnsavedChanges(QString& message);

    // Sort Field and Summary tabs.
    void tsSummaryShow();
    void AddSummaryLine(const QString& text);
    QString ScreenItemValueText(int index);
    // Item index is a list of pointers or codes whose stored values are none: no entry can
    // match its screen.
    bool ScreenHasNoValues(int index);
    static QString LookupCodeName(const QString& code, const QString& codeList);
    void tsSortShow();
    void lbSortItemsClick();
    void lbSortItemsClickCheck(int index);
    void FileSortItem(int index);
    void ResyncSortItem();

    // A filing's answer: true when accepted. A refusal's reason is shown at once, or, while a
    // TRefusalGathering lives, with the others in one message when the last one ends.
    bool Filed(const TFilingResult& result);
    void ShowRefusals();
    class TRefusalGathering final
    {
    public:
        explicit TRefusalGathering(TfrCriteria5* panel) : FPanel(panel) { ++FPanel->FGatherDepth; }
        ~TRefusalGathering()
        {
            if (--FPanel->FGatherDepth == 0)
                FPanel->ShowRefusals();
        }
        Q_DISABLE_COPY_MOVE(TRefusalGathering)

    private:
        TfrCriteria5* FPanel;
    };

    std::unique_ptr<Ui::TfrCriteria5> FUi;
    TmqRPCBShim* mqRPCBShim1 = nullptr;
    TFMLister* lstrSearchTmpl = nullptr;
    TFMLister* lstrExRepDef = nullptr;

    TMultList FEntryParams;
    QStringList FPrintWidths;
    // Identifiers of the chosen print fields in the order the report prints them, and whether
    // that order is the user's (filed) rather than by name.
    QStringList FPrintOrder;
    bool FPrintOrderFiled = false;
    // Entries of which the server keeps a savepoint for this run: put back on Cancel, and on
    // OK unless reported on.
    QStringList FSavepoints;
    // The saved definition cbExRepDef shows (the one picked, not its private copy); empty
    // when none.
    QString FPickedDef;
    // The entry's flag as the capture text carries it.
    bool FCreatedNewEntry = false;
    // The working entry was created by this dialog run: the only kind the panel deletes.
    bool FCreatedInThisRun = false;
    bool FLoadingLists = false;
    bool FSuppressClicks = false;
    QString FTmpFileIEN;
    int FTotalWidth = 2;
    // Refusals held back while a tab loads; gathering nests. FRefusalCount counts every
    // refusal, so that an operation can tell whether one of its filings was refused.
    QStringList FRefusals;
    int FGatherDepth = 0;
    int FRefusalCount = 0;
    // Check marks set back to what the server holds: the check handlers do nothing.
    bool FQuietChecks = false;
    // The open value editor holds a change that was not saved.
    bool FValueUnsaved = false;
    // The screen line a check mark's click has just dispatched; -1 when none.
    int FCheckDispatched = -1;
    // The sort line a check mark's click has just chosen; -1 when none.
    int FSortCheckFiled = -1;
};

// Registers the panel in the criteria dialog's table as "frCriteria5".
void RegisterGeneralRetrievalPanel();
