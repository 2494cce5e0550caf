#pragma once

// The restore by control name that the criteria panels share (the fixed panels and the general
// retrieval panel): every header of the capture text names a control of the panel (letter case
// ignored) and a type code; the value line after the header (for lists, the lines up to the
// first empty one) is applied to that control by the action of the code. Headers naming no
// control of the panel, codes outside the panel's code string, codes without an action and
// controls of another kind are skipped.

#include <QChar>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// Applies the section of the header at index `header` to the control.
using TRestoreAction = std::function<void(QObject* control, const QStringList& lines, int header)>;

class TPanelRestore final
{
public:
    // The standard actions: T date range dialog, M long-list combo box, E edit box, L list box.
    explicit TPanelRestore(QObject* panel, const QString& codes = QStringLiteral("DTCMELR"));

    // Sets or replaces the action of a code; an empty action skips the code.
    void SetAction(QChar code, TRestoreAction action);
    // Walks the headers of lines; nothing happens when the lines make an empty text.
    void Run(const QStringList& lines) const;

    // The panel's control of that name, letter case ignored; nullptr when there is none.
    static QObject* FindControl(QObject* panel, const QString& name);
    // The line after the header; empty past the end.
    static QString ValueLine(const QStringList& lines, int header);

    // T: pieces 1 and 2 of the value line as FileMan date text become begin and end; a piece
    // that is not a date leaves that date as it was.
    static void RestoreDateRange(QObject* control, const QStringList& lines, int header);
    // M: the long list restarts from the beginning and the line of ID piece 1 is chosen.
    static void RestoreLongList(QObject* control, const QStringList& lines, int header);
    // E: the whole value line becomes the text, except that "1" leaves the box empty.
    static void RestoreEdit(QObject* control, const QStringList& lines, int header);
    // L: the lines after the header, up to the first empty line or the end, are appended.
    static void RestoreList(QObject* control, const QStringList& lines, int header);
    // C: the box is checked when piece 1 of the value line reads as true.
    static void RestoreCheck(QObject* control, const QStringList& lines, int header);
    // D: piece 1 of the value line as FileMan date text becomes the date box's date; text
    // that is not a date empties the box.
    static void RestoreDateBox(QObject* control, const QStringList& lines, int header);
    // M without a restart: the line of the IEN piece 1 reads as (-1 when it is no integer)
    // is chosen among the lines the long list holds; none is chosen when it holds no such
    // line.
    static void RestoreLongListByIEN(QObject* control, const QStringList& lines, int header);
    // B: the entry whose IEN is the whole value line is chosen; none when it is not listed.
    static void RestoreFMComboBox(QObject* control, const QStringList& lines, int header);
    // R: the value line names an item of the radio group by its position counted from 1
    // (its radio buttons in their order); a position that is not one of them leaves the
    // choice as it is.
    static void RestoreRadioGroup(QObject* control, const QStringList& lines, int header);

private:
    QObject* FPanel;
    QString FCodes;
    QHash<QChar, TRestoreAction> FActions;
};
