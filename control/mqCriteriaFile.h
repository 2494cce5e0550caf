#pragma once

// Criteria files, as the host saves and loads them: the capture text of a report type's
// criteria, headed by a line naming the report type (kCriteriaTypePrefix ID^name). Files saved
// before that line existed are known by their headers: they fit a criteria panel when no
// header names a control that another offered panel has and this one lacks (headers of no
// control, "Empty", and of controls no panel has tell nothing).

#include <QString>
#include <QStringList>

struct TCriteriaFile
{
    QString TypeId;    // piece 1 of the type line; empty for a file without one
    QStringList Lines; // the capture text's lines, the type line left out
};

TCriteriaFile ReadCriteriaFile(const QString& text);

// The names of the controls of the panel registered as panel; none when it is not registered.
QStringList PanelControlNames(const QString& panel);

// Whether the headers of lines fit the panel whose controls are named panelNames, known the
// names of the controls of every panel offered (letter case ignored).
bool CriteriaFitPanel(const QStringList& lines, const QStringList& panelNames,
                      const QStringList& knownNames);
