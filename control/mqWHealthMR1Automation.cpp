/*
 * Turns the host's calls into the setters and handlers the control has for itself, so that both
 * routes follow the same rules. The property methods answer with status codes, by accessor or by
 * DISPID. The report methods take an index into the report type list and look up its record there.
 * Selecting a type, loading criteria and retrieving end in the control's click and retrieve
 * handlers, so the view follows; the exports, PDF and printing by index work from the record and
 * leave the selection alone.
 */
#include "mqWHealthMR1.h"

#include "ui_mqWHealthMR1.h"

#include "mqAutomation.h"
#include "mqCommaText.h"
#include "mqCriteriaFile.h"
#include "mqCriteriaText.h"
#include "mqListBox.h"
#include "mqMString.h"
#include "mqMessages.h"
#include "mqReportExport.h"
#include "mqReportJobs.h"
#include "mqRunCriteria.h"

#include <QCoreApplication>
#include <QEvent>
#include <QRegularExpression>

#include <limits>
#include <vector>

// The control's automation surface (its properties by accessor and by DISPID, the patient
// events, the message to process pending messages) and the reports interface of its host.

QString TmqWomensHealthMRX::Layout() const
{
    return QString::number(FUi->pnlLeft->width());
}

// The text before the first colon counts: "300:x" is read as "300". Text that is no whole number,
// or lies outside 32 bits, returns before anything is touched, so a bad saved layout leaves the
// present one standing.
void TmqWomensHealthMRX::SetLayout(const QString& layout)
{
    const QString text = layout.section(QLatin1Char(':'), 0, 0);
    // A whole decimal integer: digits after an optional sign, nothing else.
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    if (!integer.match(text).hasMatch())
        return;
    bool ok = false;
    // The longest 32-bit number, -2147483648, has 11 characters. Text of more than 12 skips the
    // conversion, leaves ok false and is refused by the next test.
    const qlonglong n = text.size() > 12 ? 0 : text.toLongLong(&ok);
    if (!ok || n < std::numeric_limits<qint32>::min() || n > std::numeric_limits<qint32>::max())
        return;
    // A negative width is taken as 0, which the pane's minimum width (1) then raises.
    const int width = static_cast<int>(qMax<qlonglong>(0, n));
    QList<int> sizes = FUi->Splitter1->sizes();
    // The total is shared out again so that the splitter keeps its overall width: with sizes 200
    // and 600, a width of 300 gives 300 and 500. value() yields 0 for a missing pane, and the
    // lower bound of 1 keeps the right side from getting a zero or negative size.
    const int total = qMax(1, sizes.value(0) + sizes.value(1));
    FUi->Splitter1->setSizes({width, qMax(1, total - width)});
    // Layout() reads the pane's own width, not the splitter's sizes, so the pane is resized as
    // well.
    FUi->pnlLeft->resize(width, FUi->pnlLeft->height());
}

// The typed accessors go through AutomationGet and AutomationPut to the same getters and setters
// that the DISPID methods use, so a rule changed in a setter holds for both.
HRESULT TmqWomensHealthMRX::Get_HelpContext(int* value) noexcept
{
    return AutomationGet(value, [this] { return FHelpContext; });
}

HRESULT TmqWomensHealthMRX::Set_HelpContext(int value) noexcept
{
    return AutomationPut([&] { FHelpContext = value; });
}

HRESULT TmqWomensHealthMRX::Get_HasReportFStyle(TxFontStyle* value) noexcept
{
    return AutomationGet(value, [this] { return HasReportFStyle(); });
}

HRESULT TmqWomensHealthMRX::Set_HasReportFStyle(TxFontStyle value) noexcept
{
    return AutomationPut([&] { SetHasReportFStyle(value); });
}

HRESULT TmqWomensHealthMRX::Get_HasReportNotViewedFStyle(TxFontStyle* value) noexcept
{
    return AutomationGet(value, [this] { return HasReportNotViewedFStyle(); });
}

HRESULT TmqWomensHealthMRX::Set_HasReportNotViewedFStyle(TxFontStyle value) noexcept
{
    return AutomationPut([&] { SetHasReportNotViewedFStyle(value); });
}

HRESULT TmqWomensHealthMRX::Get_Layout(QString* value) noexcept
{
    return AutomationGet(value, [this] { return Layout(); });
}

HRESULT TmqWomensHealthMRX::Set_Layout(const QString& value) noexcept
{
    return AutomationPut([&] { SetLayout(value); });
}

// Styles are handed out as plain int, the layout as text. For a DISPID without a case, the help
// context included, the caller's variant is left untouched. The method is noexcept, so an
// exception that got past the catch would end the process.
HRESULT TmqWomensHealthMRX::GetProperty(int dispid, QVariant* value) noexcept
{
    if (!value)
        return E_POINTER;
    try {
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

// The value is converted before a setter runs, so a type mismatch changes nothing. S_OK for the
// layout means only that the value could be read as text: SetLayout ignores text it cannot use and
// does not report it.
HRESULT TmqWomensHealthMRX::PutProperty(int dispid, const QVariant& value) noexcept
{
    try {
        switch (dispid) {
        case mqWHealthMR::DISPID_HasReportFStyle:
        case mqWHealthMR::DISPID_HasReportNotViewedFStyle: {
            bool ok = false;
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
        // Set before the events run, because processEvents may deliver the same message to this
        // method again; the nested call then finds the flag and returns at once.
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

// An index of -1 is passed on to the list as well; one outside the list returns early, leaving the
// selection as it is and the click handler uncalled.
void TmqWomensHealthMRX::SelectReportType(int index)
{
    if (index < -1 || index >= FUi->lbReportTypes->Count())
        return;
    FUi->lbReportTypes->SetItemIndex(index);
    lbReportTypesClick();
}

// The text is empty both for an index without a record and for a record without criteria, so a
// caller cannot tell the two apart by it.
QString TmqWomensHealthMRX::CriteriaText(int index) const
{
    const TRRecord* record = Record(index);
    return record && record->HasCriteria ? record->CriteriaText : QString();
}

// The type the file's criteria belong to: the one its type line names, else the selected type
// when its panel fits the headers, else the first type whose panel does; -1 with a reason when
// none is offered here.
int TmqWomensHealthMRX::CriteriaFileType(const TCriteriaFile& file, int index, QString* error) const
{
    const QStringList& types = *FReportTypes;
    const QString caret = QStringLiteral("^");
    // A type line decides alone: if the type it names is not in the list, the headers are not
    // tried, and the call fails with that type in the message. Piece 1 of a list line is compared
    // with it.
    if (!file.TypeId.isEmpty()) {
        for (int i = 0; i < types.size(); ++i)
            if (Piece(types[i], caret, 1) == file.TypeId)
                return i;
        *error = QStringLiteral("The criteria were saved for the report type %1, which this "
                                "server does not offer.")
                     .arg(file.TypeId);
        return -1;
    }
    // The control names of each type's panel (none for a type without criteria).
    std::vector<QStringList> names(static_cast<size_t>(types.size()));
    QStringList known;
    for (int i = 0; i < types.size(); ++i) {
        // A panel is asked for only where the type takes criteria; the other types keep an empty
        // name list, which holds the vector's positions in step with the type indexes.
        if (FJobs->TakesCriteria(i))
            names[static_cast<size_t>(i)] = PanelControlNames(FJobs->Panel(i));
        known << names[static_cast<size_t>(i)];
    }
    const auto fits = [&](int i) {
        return FJobs->TakesCriteria(i) &&
               CriteriaFitPanel(file.Lines, names[static_cast<size_t>(i)], known);
    };
    // The type passed in is tried first, so where several panels fit the same headers it wins and
    // the user is not asked to switch.
    if (fits(index))
        return index;
    for (int i = 0; i < types.size(); ++i)
        if (i != index && fits(i))
            return i;
    *error = FJobs->TakesCriteria(index)
                 ? QStringLiteral("The criteria are not those of any report type offered here.")
                 : kTextNoCriteria;
    return -1;
}

// The checks and questions come before the record is changed. A false result with an empty error
// means the user said no to a question; with text in it, the criteria could not be taken. The
// error pointer must not be null.
bool TmqWomensHealthMRX::SetCriteriaText(int index, const QString& text, QString* error)
{
    if (!Record(index)) {
        *error = QStringLiteral("There is no report type %1.").arg(index + 1);
        return false;
    }
    const TCriteriaFile file = ReadCriteriaFile(text);
    if (FindCriteriaHeader(file.Lines, 0) < 0) {
        *error = QStringLiteral("The text holds no report criteria.");
        return false;
    }
    const int type = CriteriaFileType(file, index, error);
    if (type < 0)
        return false;
    if (type != index) {
        // Criteria of another type would be refused at Retrieve; the user chooses the type.
        const QString caret = QStringLiteral("^");
        const QString theirs = Piece((*FReportTypes)[type], caret, 2);
        if (!ConfirmYesNo(QStringLiteral("These criteria are for the report type %1, not %2. "
                                         "Select %1 and load them?")
                              .arg(theirs, Piece((*FReportTypes)[index], caret, 2)))) {
            error->clear();
            return false;
        }
        index = type;
    }
    // Needed even after the type was found: a type named by the file's type line is returned
    // without a test of whether it takes criteria.
    if (!FJobs->TakesCriteria(index)) {
        *error = kTextNoCriteria;
        return false;
    }
    TRRecord* record = Record(index);
    // A job still pending was started from the old criteria, so it is cancelled, with the user's
    // consent, before the new ones go into the record.
    if (record->Flags & rfPending) {
        if (!ConfirmYesNo(kMsgJobPending)) {
            error->clear();
            return false;
        }
        CancelJob(record);
    }
    TmqReportJobs::AcceptCriteria(record, LinesToCaptureText(file.Lines));
    TmqListBox* list = FUi->lbReportTypes;
    // Either branch runs the click handler once, since SelectReportType calls it too; the record
    // has its new criteria by then.
    if (index != list->ItemIndex())
        SelectReportType(index);
    else
        lbReportTypesClick();
    // A line's font styles come from its record, so the list is repainted after the record
    // changed.
    list->viewport()->update();
    return true;
}

// Selects first, because the retrieve handler takes no index and the action's enabled state is to
// be read for the new selection. Returns 0 if there is no such record or the action is disabled,
// otherwise the handle the record holds once the handler has run.
int TmqWomensHealthMRX::RetrieveReport(int index)
{
    SelectReportType(index);
    const TRRecord* record = Record(index);
    if (!record || !FUi->acRetrieveReport->isEnabled())
        return 0;
    acRetrieveReportExecute();
    return record->JobHandle;
}

bool TmqWomensHealthMRX::ReportPending(int index) const
{
    return FJobs->Running(index);
}

QByteArray TmqWomensHealthMRX::ReportText(int index) const
{
    // The record keeps the lines; the automation surface hands them out as comma text.
    const TRRecord* record = Record(index);
    QByteArray text;
    // The last argument marks the first item, i == 0. Without a record or without lines the result
    // stays empty.
    if (record)
        for (int i = 0; i < record->StateText.LineCount(); ++i)
            AppendCommaItem(text, record->StateText.LineUtf8(i), i == 0);
    return text;
}

// The export file, written as the pane's export writes it.
bool TmqWomensHealthMRX::ExportReport(int index, const QString& fileName, QString* error)
{
    const TRRecord* record = Record(index);
    if (!record) {
        *error = QStringLiteral("There is no report type %1.").arg(index + 1);
        return false;
    }
    return WriteReportExport(record->StateText, fileName, error);
}

bool TmqWomensHealthMRX::CheckRunCriteria(int index, QString* error)
{
    const TRRecord* record = Record(index);
    if (!record) {
        *error = QStringLiteral("There is no report type %1.").arg(index + 1);
        return false;
    }
    // The leading :: selects the free function; without it the name would find this member, which
    // takes other arguments.
    return ::CheckRunCriteria(FJobs->Panel(index), *record, error);
}

bool TmqWomensHealthMRX::SaveReportData(int index, TReportData what, const QString& fileName,
                                        QString* error)
{
    const TRRecord* record = Record(index);
    if (!record) {
        *error = QStringLiteral("There is no report type %1.").arg(index + 1);
        return false;
    }
    // Both kinds of output need the table, so this test stands before the choice between them.
    if (record->Table.IsEmpty()) {
        *error = QStringLiteral("The report came without a table: it has no chart or table.");
        return false;
    }
    if (what == TReportData::Table)
        return TmqReportCommands::WriteTableExport(record->Table, record->StateText, fileName,
                                                   error);
    // The chart's title is the report type's display name.
    const QString name = Piece(FReportTypes->value(index), FUi->lbReportTypes->Delimiter(), 2);
    return TmqReportChart::SaveChartFile(record->Table, name,
                                         TmqReportChart::DefaultGroup(record->Table), fileName,
                                         error);
}

bool TmqWomensHealthMRX::SaveReportPdf(int index, const QString& fileName, QString* error)
{
    const TRRecord* record = Record(index);
    if (!record) {
        *error = QStringLiteral("There is no report type %1.").arg(index + 1);
        return false;
    }
    return TmqReportCommands::WritePdf(record->StateText, fileName, error);
}

bool TmqWomensHealthMRX::PrintReportOn(int index, const QString& queue, QString* note,
                                       QString* error)
{
    const TRRecord* record = Record(index);
    if (!record) {
        *error = QStringLiteral("There is no report type %1.").arg(index + 1);
        return false;
    }
    return TmqReportCommands::PrintOn(record->StateText, queue, note, error);
}
