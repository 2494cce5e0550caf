#pragma once

// The contract of every criteria panel, and the table from panel name to factory through which
// the criteria dialog makes the panel a report type names. The control fills the table when it
// is created; the dialog knows no panel but through it.

#include <QString>
#include <QStringList>
#include <QtPlugin>

#include <functional>

class QWidget;

class ICriteriaPanel
{
public:
    virtual ~ICriteriaPanel() = default;
    // Cancel (or Esc) was pressed: undo what the panel started on the server.
    virtual void CancelCriteria() = 0;
    // The capture text of the panel's current state; asked once after OK.
    virtual QString GetCriteria() = 0;
    // Sets the defaults, then restores from the stored capture text (no lines when none).
    virtual void SetCriteria(const QStringList& lines) = 0;
    // Asked at every press of OK; false keeps the dialog open and shows message.
    virtual bool ValidateCriteria(QString& message) = 0;
};

#define ICriteriaPanel_iid "{124F3469-0D6C-4C9F-9F33-F0BCAAF17486}"
Q_DECLARE_INTERFACE(ICriteriaPanel, ICriteriaPanel_iid)

// Makes a panel as a child of parent. The widget must also be an ICriteriaPanel; returning
// nullptr means the panel is not available.
using TCriteriaPanelFactory = std::function<QWidget*(QWidget* parent)>;

// Names are compared with letter case ignored; registering a name again replaces its factory.
// The dialog's own components (frReportTypeDesc1, pnlCriteria, pnlButtons, btnOK, btnCancel)
// are found before the table.
void RegisterCriteriaPanel(const QString& name, TCriteriaPanelFactory factory);
void UnregisterCriteriaPanel(const QString& name);
// The factory registered under name, or an empty function.
TCriteriaPanelFactory CriteriaPanelFactory(const QString& name);
