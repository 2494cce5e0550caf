/*
 * Puts saved criteria back into a panel's controls. Run walks the headers, splits each into a
 * control name and a type code, finds the control by name and passes it, with the lines and the
 * header's index, to the action stored for that code. Each standard action first casts the control
 * to the kind it handles and returns when the cast fails, then reads its own values from the lines
 * after the header. Actions beyond the four set in the constructor must be given to SetAction
 * before Run.
 */
#include "mqPanelRestore.h"

#include "mqComboBox.h"
#include "mqCriteriaText.h"
#include "mqDateBox.h"
#include "mqDateRangeDlg.h"
#include "mqFMComponents.h"
#include "mqFMDate.h"
#include "mqListBox.h"
#include "mqMString.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QRadioButton>

namespace {

const QString kCaret = QStringLiteral("^");

// The FileMan date of date text, converted to a calendar date and back; 0 when it is none.
TFMDate DateOfText(const QString& text)
{
    return DateToFMDate(FMDateStrToDate(text));
}

} // namespace

TPanelRestore::TPanelRestore(QObject* panel, const QString& codes) : FPanel(panel), FCodes(codes)
{
    // The default code string also holds D, C and R, which have no action here: Run skips their
    // headers until SetAction supplies one.
    FActions.insert(u'T', &TPanelRestore::RestoreDateRange);
    FActions.insert(u'M', &TPanelRestore::RestoreLongList);
    FActions.insert(u'E', &TPanelRestore::RestoreEdit);
    FActions.insert(u'L', &TPanelRestore::RestoreList);
}

void TPanelRestore::SetAction(QChar code, TRestoreAction action)
{
    FActions.insert(code, std::move(action));
}

QObject* TPanelRestore::FindControl(QObject* panel, const QString& name)
{
    if (!panel || name.isEmpty())
        return nullptr;
    // The search covers nested children too, so controls inside group boxes or frames are found;
    // with duplicate names the first match wins.
    const QList<QObject*> children = panel->findChildren<QObject*>();
    for (QObject* child : children)
        if (child->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return child;
    return nullptr;
}

QString TPanelRestore::ValueLine(const QStringList& lines, int header)
{
    // value() returns an empty string for an index past the end, so a header on the last line
    // needs no bounds check.
    return lines.value(header + 1);
}

void TPanelRestore::Run(const QStringList& lines) const
{
    if (LinesToCaptureText(lines).isEmpty())
        return;
    for (int h = FindCriteriaHeader(lines, 0); h >= 0; h = FindCriteriaHeader(lines, h + 1)) {
        // "[edtName^E^note]" loses its brackets in two steps: "edtName^E^note]", then
        // "edtName^E^note".
        const QString inner =
            Piece(Piece(lines.at(h), QStringLiteral("["), 2), QStringLiteral("]"), 1);
        const QString code = Piece(inner, kCaret, 2);
        // indexOf finds an empty string at position 0, so without this test a header lacking a
        // code would run the first code's action.
        const qsizetype position = code.isEmpty() ? -1 : FCodes.indexOf(code);
        if (position < 0)
            continue;
        QObject* control = FindControl(FPanel, Piece(inner, kCaret, 1));
        // A code without an entry yields an empty function, which must be tested before the call
        // because calling it throws.
        const TRestoreAction action = FActions.value(FCodes.at(position));
        if (control && action)
            action(control, lines, h);
    }
}

void TPanelRestore::RestoreDateRange(QObject* control, const QStringList& lines, int header)
{
    auto* dlg = qobject_cast<TmqDateRangeDlg*>(control);
    if (!dlg)
        return;
    const QString value = ValueLine(lines, header);
    if (const TFMDate start = DateOfText(Piece(value, kCaret, 1)); start > 0)
        dlg->SetFMDateStart(start);
    if (const TFMDate stop = DateOfText(Piece(value, kCaret, 2)); stop > 0)
        dlg->SetFMDateStop(stop);
}

void TPanelRestore::RestoreLongList(QObject* control, const QStringList& lines, int header)
{
    auto* combo = qobject_cast<TmqComboBox*>(control);
    if (!combo)
        return;
    combo->InitLongList(QString());
    combo->SelectByID(Piece(ValueLine(lines, header), kCaret, 1));
}

void TPanelRestore::RestoreEdit(QObject* control, const QStringList& lines, int header)
{
    auto* edit = qobject_cast<QLineEdit*>(control);
    if (!edit)
        return;
    const QString value = ValueLine(lines, header);
    // Only exactly "1" is dropped; "10" is shown as it is, and a missing value line clears the
    // box.
    edit->setText(value == QLatin1String("1") ? QString() : value);
}

void TPanelRestore::RestoreList(QObject* control, const QStringList& lines, int header)
{
    auto* list = qobject_cast<TmqListBox*>(control);
    if (!list)
        return;
    // Existing items are not cleared, so a second run adds the same lines again.
    for (int i = header + 1; i < lines.size() && !lines.at(i).isEmpty(); ++i)
        list->Items().Add(lines.at(i));
}

void TPanelRestore::RestoreCheck(QObject* control, const QStringList& lines, int header)
{
    auto* box = qobject_cast<QAbstractButton*>(control);
    // A push button is a QAbstractButton too; one that is not checkable stops here.
    if (!box || !box->isCheckable())
        return;
    box->setChecked(StrToBool(Piece(ValueLine(lines, header), kCaret, 1)));
}

void TPanelRestore::RestoreDateBox(QObject* control, const QStringList& lines, int header)
{
    auto* box = qobject_cast<TmqDateBox*>(control);
    if (!box)
        return;
    // Unlike in RestoreDateRange, a result of 0 is passed on, which is what empties the box.
    box->SetFMDate(DateOfText(Piece(ValueLine(lines, header), kCaret, 1)));
}

void TPanelRestore::RestoreLongListByIEN(QObject* control, const QStringList& lines, int header)
{
    auto* combo = qobject_cast<TmqComboBox*>(control);
    if (!combo)
        return;
    bool ok = false;
    const qint64 ien = Piece(ValueLine(lines, header), kCaret, 1).toLongLong(&ok);
    combo->SelectByIEN(ok ? ien : -1);
}

void TPanelRestore::RestoreFMComboBox(QObject* control, const QStringList& lines, int header)
{
    auto* combo = qobject_cast<TFMComboBox*>(control);
    if (!combo)
        return;
    combo->setCurrentIndex(combo->SelectByIEN(ValueLine(lines, header)));
}

void TPanelRestore::RestoreRadioGroup(QObject* control, const QStringList& lines, int header)
{
    auto* group = qobject_cast<QWidget*>(control);
    if (!group)
        return;
    // Only direct children count, so radio buttons in a nested container do not shift the
    // positions.
    const QList<QRadioButton*> items =
        group->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly);
    bool ok = false;
    const int position = Piece(ValueLine(lines, header), kCaret, 1).toInt(&ok);
    // With three buttons, "2" checks items.at(1), while "0", "4" and an empty line change nothing.
    if (ok && position >= 1 && position <= items.size())
        items.at(position - 1)->setChecked(true);
}
