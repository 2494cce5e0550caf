/*
 * Fills combo boxes with entries of a server file and offers radio and check boxes that report
 * changes through OnClick. A lister asks the broker shim for lines, splits them at "^" into an IEN
 * and field values, and the combo boxes turn these entries into items that carry the IEN and a
 * separate list text. One combo box loads its whole list and reloads it after a reconnect; the
 * other asks the server for what the user typed. Without a session, broker or lister the lists are
 * simply empty.
 */
#include "mqFMComponents.h"

#include "mqHost.h"
#include "mqMString.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

// Each item holds three things: its own text for the box, the entry's IEN, and the text shown in
// the drop-down list.
constexpr int IENRole = Qt::UserRole;
constexpr int ListTextRole = Qt::UserRole + 1;

} // namespace

// ---- TmqRPCBShim

TmqRPCBShim::TmqRPCBShim(QObject* parent) : QObject(parent) {}

TmqRPCBShim::~TmqRPCBShim() = default;

bool TmqRPCBShim::Connected() const
{
    return mqSession() != nullptr;
}

QStringList TmqRPCBShim::ListEntries(const QString& fileNumber, const QStringList& fields,
                                     const QString& number, const QString& screen,
                                     const QString& lookup) const
{
    IHostSession* session = mqSession();
    if (!session)
        return {};
    return session->CallRPCList(kRpcFmlister,
                                {TParam::Txt(fileNumber), TParam::Txt(fields.join(u';')),
                                 TParam::Txt(number), TParam::Txt(screen), TParam::Txt(lookup)},
                                &FLines);
}

// ---- TFMLister

TFMLister::TFMLister(QObject* parent) : QObject(parent) {}

TFMLister::~TFMLister() = default;

// The order of this list is the order of the values in each line and in TFMEntry. With field
// numbers A, B and display fields B, C it gives A, B, C, so a field named in both is asked for
// once.
QStringList TFMLister::RequestedFields() const
{
    QStringList fields = FFieldNumbers;
    for (const QString& f : FDisplayFields)
        if (!fields.contains(f))
            fields.append(f);
    return fields;
}

std::vector<TFMEntry> TFMLister::GetList(const QString& lookup, const QString& number) const
{
    std::vector<TFMEntry> entries;
    if (!FBroker)
        return entries;
    const QStringList fields = RequestedFields();
    // A number passed in takes precedence over the lister's own.
    const QStringList lines = FBroker->ListEntries(
        FFileNumber, fields, number.isEmpty() ? FNumber : number, FScreen, lookup);
    entries.reserve(static_cast<size_t>(lines.size()));
    for (const QString& line : lines) {
        TFMEntry entry;
        entry.IEN = Piece(line, QStringLiteral("^"), 1);
        if (entry.IEN.isEmpty())
            continue;
        // Piece counts from 1 and the first piece is the IEN, so field 0 is piece 2.
        for (int k = 0; k < fields.size(); ++k)
            entry.Values.append(Piece(line, QStringLiteral("^"), k + 2));
        entries.push_back(entry);
    }
    return entries;
}

// Finds the value by the field's place in the present request list. Field lists changed after
// GetList would shift those places for entries already fetched. A field not requested gives an
// empty text.
QString TFMLister::FieldValue(const TFMEntry& entry, const QString& field) const
{
    const qsizetype k = RequestedFields().indexOf(field);
    return k < 0 ? QString() : entry.Value(static_cast<int>(k));
}

QString TFMLister::DisplayText(const TFMEntry& entry) const
{
    if (FDisplayFields.isEmpty())
        return entry.Value(0);
    QStringList shown;
    for (const QString& f : FDisplayFields)
        shown.append(FieldValue(entry, f));
    return shown.join(QStringLiteral("  ")).trimmed();
}

// ---- TFMComboBase

// The drop-down list shows an entry's display fields, the box its FMField.
class TFMComboBase::TDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // The painted text is replaced only in the list; an item without list text keeps its own.
        const QString shown = index.data(ListTextRole).toString();
        if (!shown.isEmpty())
            option->text = shown;
    }
};

TFMComboBase::TFMComboBase(QWidget* parent) : QComboBox(parent)
{
    setItemDelegate(new TDelegate(this));
}

TFMComboBase::~TFMComboBase() = default;

void TFMComboBase::SetDisplayName(const QString& name)
{
    FDisplayName = name;
    setAccessibleName(name);
    setToolTip(name);
}

// Replaces all items and leaves none selected. Qt selects the first item added to an empty box, so
// signals are blocked until the index is back at -1, and the owner hears of one change at most,
// when an entry was selected before.
void TFMComboBase::Fill(const std::vector<TFMEntry>& entries)
{
    const int before = currentIndex();
    {
        const QSignalBlocker quiet(this);
        clear();
        for (const TFMEntry& entry : entries) {
            QString shown = FLister ? FLister->FieldValue(entry, FFMField) : QString();
            if (shown.isEmpty())
                shown = entry.Value(0);
            addItem(shown);
            const int i = count() - 1;
            setItemData(i, entry.IEN, IENRole);
            setItemData(i, FLister ? FLister->DisplayText(entry) : shown, ListTextRole);
        }
        setCurrentIndex(-1);
    }
    if (before != -1)
        emit currentIndexChanged(-1);
}

void TFMComboBase::showPopup()
{
    const QFontMetrics fm(view()->font());
    int widest = 0;
    for (int i = 0; i < count(); ++i) {
        // Measured by the list text, which can be longer than the box text that Qt would go by.
        const QString line = ListText(i).isEmpty() ? itemText(i) : ListText(i);
        widest = std::max(widest, fm.horizontalAdvance(line));
    }
    const int margin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
    int need = widest + 2 * margin + 2 * view()->frameWidth() +
               style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    if (const QScreen* s = screen())
        need = std::min(need, s->availableGeometry().width());
    // The list may be wider than the box, up to the screen's width, but is not made narrower than
    // the box.
    view()->setMinimumWidth(std::max(need, width()));
    QComboBox::showPopup();
}

QString TFMComboBase::IENOf(int i) const
{
    return i >= 0 && i < count() ? itemData(i, IENRole).toString() : QString();
}

QString TFMComboBase::ListText(int i) const
{
    return i >= 0 && i < count() ? itemData(i, ListTextRole).toString() : QString();
}

QString TFMComboBase::CurrentIEN() const
{
    return IENOf(currentIndex());
}

// Only finds the row; selecting it is left to the caller. The exact text is tried first, then the
// numeric value, so that "5" also finds "5.0". It gives -1 for an empty or unknown IEN.
int TFMComboBase::SelectByIEN(const QString& ien) const
{
    const QString wanted = ien.trimmed();
    if (wanted.isEmpty())
        return -1;
    for (int i = 0; i < count(); ++i)
        if (IENOf(i) == wanted)
            return i;
    bool ok = false;
    const double n = wanted.toDouble(&ok);
    if (!ok)
        return -1;
    for (int i = 0; i < count(); ++i) {
        bool itemOk = false;
        // A text that is no number converts to 0, so without itemOk it would match a wanted 0.
        if (IENOf(i).toDouble(&itemOk) == n && itemOk)
            return i;
    }
    return -1;
}

// ---- TFMComboBox

TFMComboBox::TFMComboBox(QWidget* parent) : TFMComboBase(parent)
{
    connect(&mqSessionNotice(), &TmqSessionNotice::Reconnected, this,
            &TFMComboBox::SessionReconnected);
}

TFMComboBox::~TFMComboBox() = default;

void TFMComboBox::GetList()
{
    FListed = true;
    // Marks the time in which a reconnect must not start a second listing; SessionReconnected then
    // just leaves a request, which is met once this list has been filled in.
    FListing = true;
    const std::vector<TFMEntry> entries =
        FMLister() ? FMLister()->GetList() : std::vector<TFMEntry>();
    FListing = false;
    Fill(entries);
    // A reconnect told while the list was asked for (from a box the failed call showed).
    if (FRefillWanted) {
        FRefillWanted = false;
        SessionReconnected();
    }
}

void TFMComboBox::SessionReconnected()
{
    // A box never listed has nothing to refresh and waits for its first GetList.
    if (!FListed)
        return;
    if (FListing) {
        FRefillWanted = true;
        return;
    }
    // Kept before GetList, because filling the box drops the selection.
    const QString ien = CurrentIEN();
    {
        // The same entry chosen again is no change to the panel that owns the box.
        const QSignalBlocker quiet(this);
        GetList();
        setCurrentIndex(ien.isEmpty() ? -1 : SelectByIEN(ien));
    }
    // Listeners are told only when the selected entry is missing from the new list, as the signals
    // of the refill were blocked.
    if (!ien.isEmpty() && currentIndex() < 0)
        emit currentIndexChanged(-1);
}

// ---- TFMComboBoxLookUp

TFMComboBoxLookUp::TFMComboBoxLookUp(QWidget* parent) : TFMComboBase(parent)
{
    // Comes first, since a combo box has no line edit until it is editable and the lines below
    // need one.
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // The server finds the entries for the text typed; completing it from the entries listed
    // would keep the letters typed in their case, so that the text names no entry.
    setCompleter(nullptr);
    connect(lineEdit(), &QLineEdit::editingFinished, this, &TFMComboBoxLookUp::EditingFinished);
}

TFMComboBoxLookUp::~TFMComboBoxLookUp() = default;

// Fills the list with the server's matches and selects the one equal to the text in any case, or
// else a single match. With several matches and none equal, the result is -1 and the list stays
// for the user to choose from. Blank text empties both list and box.
int TFMComboBoxLookUp::LookUp(const QString& text)
{
    const QString wanted = text.trimmed();
    if (wanted.isEmpty() || !FMLister()) {
        Fill({});
        setEditText(QString());
        return -1;
    }
    Fill(FMLister()->GetList(wanted, FFinderNumber));
    int found = -1;
    for (int i = 0; i < count() && found < 0; ++i)
        if (itemText(i).compare(wanted, Qt::CaseInsensitive) == 0)
            found = i;
    if (found < 0 && count() == 1)
        found = 0;
    if (found >= 0)
        setCurrentIndex(found);
    else
        setEditText(text);
    return found;
}

bool TFMComboBoxLookUp::HasSelection() const
{
    const int i = currentIndex();
    // Typing in an editable box leaves the current index alone, so the text must still be that
    // item's to count as selected.
    return i >= 0 && currentText() == itemText(i);
}

void TFMComboBoxLookUp::showPopup()
{
    if (count() == 0 && FMLister()) {
        const QString text = currentText();
        if (text.trimmed().isEmpty()) {
            // Blank text lists entries without a lookup value here, whereas LookUp would leave the
            // list empty.
            Fill(FMLister()->GetList(QString(), FFinderNumber));
            setEditText(text);
        } else {
            LookUp(text);
        }
    }
    TFMComboBase::showPopup();
}

void TFMComboBoxLookUp::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // With the list open, Enter belongs to the base class, which takes the highlighted entry.
    if (!enter || view()->isVisible()) {
        TFMComboBase::keyPressEvent(event);
        return;
    }
    if (!HasSelection() && !currentText().trimmed().isEmpty())
        LookUp(currentText());
    // Accepting Enter keeps it from reaching the dialog, where it would press the default button.
    event->accept();
}

void TFMComboBoxLookUp::EditingFinished()
{
    // An empty text (also while the list it opened with takes the focus) keeps that list.
    if (!HasSelection() && !currentText().trimmed().isEmpty())
        LookUp(currentText());
}

// ---- TFMRadioGroup

TFMRadioGroup::TFMRadioGroup(QWidget* parent) : QGroupBox(parent)
{
    FGroup = new QButtonGroup(this);
    FGroup->setExclusive(true);
    new QGridLayout(this);
    connect(FGroup, &QButtonGroup::idToggled, this, &TFMRadioGroup::ButtonToggled);
}

TFMRadioGroup::~TFMRadioGroup() = default;

void TFMRadioGroup::SetItems(const QStringList& items)
{
    FItems = items;
    Rebuild();
}

void TFMRadioGroup::SetColumns(int columns)
{
    FColumns = qMax(1, columns);
    Rebuild();
}

// Deletes all buttons and makes new ones, so a change of items or columns also drops the
// selection, without OnClick.
void TFMRadioGroup::Rebuild()
{
    for (QAbstractButton* b : FGroup->buttons()) {
        FGroup->removeButton(b);
        delete b;
    }
    auto* grid = static_cast<QGridLayout*>(layout());
    // Rounded up, and filled column by column: 5 items in 2 columns make 3 rows, so item 3 starts
    // the second column.
    const int rows = (static_cast<int>(FItems.size()) + FColumns - 1) / FColumns;
    for (int i = 0; i < FItems.size(); ++i) {
        auto* b = new QRadioButton(FItems.at(i), this);
        b->setObjectName(QStringLiteral("%1_item%2").arg(objectName()).arg(i));
        // The item's index serves as the button's id, so checkedId is the item index, and -1 when
        // none is checked.
        FGroup->addButton(b, i);
        grid->addWidget(b, rows > 0 ? i % rows : 0, rows > 0 ? i / rows : 0);
    }
}

int TFMRadioGroup::ItemIndex() const
{
    return FGroup->checkedId();
}

void TFMRadioGroup::SetItemIndex(int i)
{
    if (i < 0 || i >= FItems.size())
        i = -1;
    if (i == ItemIndex())
        return;
    if (i >= 0) {
        FGroup->button(i)->setChecked(true);
        return;
    }
    // An exclusive group does not let its checked button be unchecked, so exclusiveness is lifted
    // for the moment.
    FGroup->setExclusive(false);
    if (QAbstractButton* checked = FGroup->checkedButton())
        checked->setChecked(false);
    FGroup->setExclusive(true);
}

QString TFMRadioGroup::Code() const
{
    const int i = ItemIndex();
    // Codes run parallel to the items; value gives an empty text where there is no code for the
    // item.
    return i < 0 ? QString() : FCodes.value(i);
}

int TFMRadioGroup::SelectByCode(const QString& code)
{
    const int i = code.isEmpty() ? -1 : static_cast<int>(FCodes.indexOf(code));
    // An unknown or empty code, or one beyond the last item, clears the selection.
    SetItemIndex(i < FItems.size() ? i : -1);
    return ItemIndex();
}

void TFMRadioGroup::ButtonToggled(int, bool checked)
{
    // Moving the selection toggles two buttons; counting just the checked one gives a single
    // OnClick, and clearing gives none. Selecting from code is reported like a click.
    if (checked)
        emit OnClick();
}

// ---- TFMCheckBox

TFMCheckBox::TFMCheckBox(QWidget* parent) : QCheckBox(parent)
{
    // The toggled signal also comes when code changes the state, not just on the user's click.
    connect(this, &QCheckBox::toggled, this, &TFMCheckBox::OnClick);
}

TFMCheckBox::~TFMCheckBox() = default;
