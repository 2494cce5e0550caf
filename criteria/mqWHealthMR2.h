#pragma once

// The report criteria dialog: the report type's description on top, the criteria panel the
// report type names in the middle, OK and Cancel at the bottom.

#include "mqCriteriaPanel.h"

#include <QDialog>
#include <QStringList>

#include <memory>

namespace Ui {
class TfrmReportCriteria;
}

class TfrmReportCriteria final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfrmReportCriteria)

public:
    explicit TfrmReportCriteria(QWidget* parent = nullptr);
    ~TfrmReportCriteria() override;

    // The panel in use and its widget; nullptr when the report type's panel is not available.
    ICriteriaPanel* Panel() const { return FPanel; }
    QWidget* PanelWidget() const { return FPanelWidget; }

    // OK: closes with Accepted once the panel's criteria are valid.
    void btnOKClick();
    // Cancel, Esc and closing the window: the panel undoes its work, then the dialog closes.
    void btnCancelClick();
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend int ExecuteCriteriaDialog(QStringList& lines, int reportType, const QString& panelName);

    enum class TLookup
    {
        Found,
        None,
        NotAPanel
    };

    void ShowDescription(int reportType);
    TLookup FindPanel(const QString& name);
    void PlacePanel();
    void FitContent();

    std::unique_ptr<Ui::TfrmReportCriteria> FUi;
    QStringList FPriorCriteria;
    QWidget* FPanelWidget = nullptr;
    ICriteriaPanel* FPanel = nullptr;
};

// Runs the dialog for one report type. lines are the stored capture text's lines, handed to the
// panel and replaced by its new text after OK. Returns QDialog::Accepted (1) for OK, otherwise
// QDialog::Rejected (0); a panel name naming something that is not a criteria panel shows an
// error, leaves lines alone and returns Rejected without showing the dialog.
int ExecuteCriteriaDialog(QStringList& lines, int reportType, const QString& panelName);

// The run in progress (nullptr / 0 when none), for the dialog's handlers and for tests.
TfrmReportCriteria* CurrentCriteriaDialog();
ICriteriaPanel* CurrentCriteriaPanel();
int CurrentCriteriaReportType();
