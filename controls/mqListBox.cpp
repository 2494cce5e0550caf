#include "mqListBox.h"

#include "mqItemLine.h"
#include "mqMString.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>

namespace {

constexpr int LineRole = Qt::UserRole;       // the whole item line
constexpr int ObjectRole = Qt::UserRole + 1; // the attached object pointer
// Kept beside the check state so that ItemChanged can tell a changed mark from a changed text or
// object, which raise the same signal.
constexpr int MarkRole = Qt::UserRole + 2;   // the check mark last reported

} // namespace

// A line of the list: sorted lists order their shown texts without regard to letter case.
class TmqListBox::TItem final : public QListWidgetItem
{
public:
    using QListWidgetItem::QListWidgetItem;
    bool operator<(const QListWidgetItem& other) const override
    {
        const int c = text().compare(other.text(), Qt::CaseInsensitive);
        // Texts that differ only in case fall back to an exact comparison, so "SMITH" has a fixed
        // place before "Smith" instead of counting as equal.
        return c != 0 ? c < 0 : text() < other.text();
    }

    // The font the line was last painted with, which OnBeforeDraw may have made wider (bold)
    // than the list's: whether the line needs a hint depends on it.
    QFont PaintedFont;
    bool Painted = false;
};

// Raises OnBeforeDraw with the line's font before the line is painted, and applies the fixed
// item height.
class TmqListBox::TDelegate final : public QStyledItemDelegate
{
public:
    explicit TDelegate(TmqListBox* list) : QStyledItemDelegate(list), FList(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt(option);
        if (FList->count() > 0)
            emit FList->OnBeforeDraw(index.row(), opt.rect, opt.state, opt.font);
        if (auto* item = dynamic_cast<TItem*>(FList->item(index.row()))) {
            item->PaintedFont = opt.font;
            item->Painted = true;
        }
        // The handler may have changed the font, and the metrics copied from the option still
        // belong to the old one.
        opt.fontMetrics = QFontMetrics(opt.font);
        QStyledItemDelegate::paint(painter, opt, index);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        if (FList->FItemHeight > 0)
            size.setHeight(FList->FItemHeight);
        return size;
    }

private:
    TmqListBox* FList;
};

// ---- TmqListItems

int TmqListItems::Count() const
{
    return FOwner->count();
}

QString TmqListItems::Strings(int i) const
{
    const QListWidgetItem* item = FOwner->item(i);
    return item ? item->data(LineRole).toString() : QString();
}

void* TmqListItems::Objects(int i) const
{
    const QListWidgetItem* item = FOwner->item(i);
    return item ? item->data(ObjectRole).value<void*>() : nullptr;
}

// The list stores the bare pointer and does not own the object: deleting the line leaves the
// object alive, so its owner must keep it valid and free it.
void TmqListItems::SetObject(int i, void* object)
{
    if (QListWidgetItem* item = FOwner->item(i))
        item->setData(ObjectRole, QVariant::fromValue(object));
}

int TmqListItems::Add(const QString& line, void* object)
{
    QListWidgetItem* item = FOwner->NewItem(line, object);
    FOwner->addItem(item);
    // Asked for after adding, since a sorted list chooses the place: "5^Baker", shown by piece 2
    // between Adams and Clark, gives 1 and not the last index.
    return FOwner->row(item);
}

void TmqListItems::Insert(int i, const QString& line, void* object)
{
    FOwner->insertItem(i, FOwner->NewItem(line, object));
}

void TmqListItems::Delete(int i)
{
    // takeItem hands the item over, so it must be deleted here; out of range it returns null,
    // which delete ignores.
    delete FOwner->takeItem(i);
}

void TmqListItems::Clear()
{
    FOwner->clear();
}

void TmqListItems::SetLines(const QStringList& lines)
{
    // A sorted list is sorted once at the end rather than at every line.
    FOwner->setUpdatesEnabled(false);
    FOwner->setSortingEnabled(false);
    FOwner->clear();
    for (const QString& line : lines)
        FOwner->addItem(FOwner->NewItem(line, nullptr));
    FOwner->setSortingEnabled(FOwner->FSorted);
    if (FOwner->FSorted)
        FOwner->sortItems(Qt::AscendingOrder);
    FOwner->setUpdatesEnabled(true);
}

QStringList TmqListItems::Lines() const
{
    QStringList lines;
    lines.reserve(Count());
    for (int i = 0; i < Count(); ++i)
        lines.append(Strings(i));
    return lines;
}

// ---- TmqListBox

TmqListBox::TmqListBox(QWidget* parent) : QListWidget(parent), FDelegate(new TDelegate(this))
{
    setItemDelegate(FDelegate);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideNone);
    connect(this, &QListWidget::itemChanged, this, &TmqListBox::ItemChanged);
    connect(this, &QListWidget::itemClicked, this, &TmqListBox::ItemClicked);
}

TmqListBox::~TmqListBox() = default;

void TmqListBox::SetPieces(const QString& pieces)
{
    FPieces = pieces;
    // The numbers must be in place before the refresh, which uses them: "2,3" turns "12^SMITH^ICU"
    // into "SMITH ICU".
    FPieceNumbers = ParsePieces(pieces);
    RefreshDisplayTexts();
}

void TmqListBox::SetDelimiter(const QString& delimiter)
{
    // The delimiter also decides where piece 1 ends, so changing it can change the IDs that
    // existing lines give.
    FDelimiter = delimiter.isEmpty() ? QStringLiteral("^") : delimiter;
    RefreshDisplayTexts();
}

QString TmqListBox::DisplayTextOf(const QString& line) const
{
    return ItemDisplayText(line, FDelimiter, FPieceNumbers);
}

void TmqListBox::RefreshDisplayTexts()
{
    for (int i = 0; i < count(); ++i)
        item(i)->setText(DisplayTextOf(item(i)->data(LineRole).toString()));
}

QListWidgetItem* TmqListBox::NewItem(const QString& line, void* object) const
{
    auto* item = new TItem(DisplayTextOf(line));
    item->setData(LineRole, line);
    item->setData(ObjectRole, QVariant::fromValue(object));
    // The item belongs to no list yet, so setting its marks raises no itemChanged.
    if (FCheckBoxes) {
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        item->setData(MarkRole, false);
    }
    return item;
}

QString TmqListBox::GetStrID(int i) const
{
    const QListWidgetItem* it = item(i);
    return it ? Piece(it->data(LineRole).toString(), FDelimiter, 1) : QString();
}

qint64 TmqListBox::GetIEN(int i) const
{
    const QListWidgetItem* it = item(i);
    return it ? ItemIEN(it->data(LineRole).toString(), FDelimiter).value_or(0) : 0;
}

QVariant TmqListBox::GetItemID() const
{
    const int i = ItemIndex();
    // No current line gives an invalid variant, which differs from the empty text of a line whose
    // piece 1 is empty.
    return i < 0 ? QVariant() : GetID(i);
}

qint64 TmqListBox::GetItemIEN() const
{
    const int i = ItemIndex();
    return i < 0 ? 0 : GetIEN(i);
}

QString TmqListBox::GetDisplayText(int i) const
{
    const QListWidgetItem* it = item(i);
    return it ? it->text() : QString();
}

int TmqListBox::SelectByID(const QVariant& id)
{
    const QString wanted = id.toString();
    int found = -1;
    for (int i = 0; i < count() && found < 0; ++i)
        if (GetStrID(i) == wanted)
            found = i;
    SetItemIndex(found);
    return found;
}

int TmqListBox::SelectByIEN(qint64 ien)
{
    int found = -1;
    // Compared before any default is applied: a line without an integer ID matches no number, not
    // even 0, although GetIEN gives 0 for it.
    for (int i = 0; i < count() && found < 0; ++i)
        if (ItemIEN(item(i)->data(LineRole).toString(), FDelimiter) == ien)
            found = i;
    SetItemIndex(found);
    return found;
}

int TmqListBox::ItemIndex() const
{
    const QListWidgetItem* current = currentItem();
    if (!current)
        return -1;
    // Focus alone can make a line current without selecting it; in a single-selection list such a
    // line does not count as chosen. In a multi-selection list the current line counts even when
    // unselected.
    if (!FMultiSelect && !current->isSelected())
        return -1;
    return row(current);
}

void TmqListBox::SetItemIndex(int i)
{
    if (i < 0 || i >= count()) {
        clearSelection();
        setCurrentItem(nullptr);
        return;
    }
    setCurrentRow(i);
    if (!FMultiSelect)
        item(i)->setSelected(true);
    scrollToItem(item(i));
}

bool TmqListBox::Selected(int i) const
{
    const QListWidgetItem* it = item(i);
    return it && it->isSelected();
}

void TmqListBox::SetSelected(int i, bool selected)
{
    if (QListWidgetItem* it = item(i))
        it->setSelected(selected);
}

int TmqListBox::SelCount() const
{
    return static_cast<int>(selectedItems().size());
}

void TmqListBox::SetMultiSelect(bool multi)
{
    FMultiSelect = multi;
    setSelectionMode(multi ? QAbstractItemView::ExtendedSelection
                           : QAbstractItemView::SingleSelection);
}

void TmqListBox::SetCheckBoxes(bool on)
{
    if (FCheckBoxes == on)
        return;
    FCheckBoxes = on;
    // Blocked so that resetting the marks raises no OnClickCheck; every mark starts unchecked when
    // the boxes are switched on.
    const QSignalBlocker block(this);
    for (int i = 0; i < count(); ++i) {
        QListWidgetItem* it = item(i);
        if (on) {
            it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
            it->setCheckState(Qt::Unchecked);
            it->setData(MarkRole, false);
        } else {
            it->setFlags(it->flags() & ~Qt::ItemIsUserCheckable);
            // Removing the flag only stops the user from toggling; the box is drawn as long as
            // this role holds a value.
            it->setData(Qt::CheckStateRole, QVariant());
            it->setData(MarkRole, QVariant());
        }
    }
}

bool TmqListBox::GetChecked(int i) const
{
    const QListWidgetItem* it = item(i);
    return FCheckBoxes && it && it->checkState() == Qt::Checked;
}

void TmqListBox::SetChecked(int i, bool checked)
{
    QListWidgetItem* it = item(i);
    if (!FCheckBoxes || !it)
        return;
    // The change reaches ItemChanged, which raises OnClickCheck when the mark differs.
    it->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void TmqListBox::ItemChanged(QListWidgetItem* it)
{
    if (!FCheckBoxes)
        return;
    const bool now = it->checkState() == Qt::Checked;
    if (it->data(MarkRole).toBool() == now)
        return;
    // Stored before the signal: storing raises itemChanged again, and that nested call returns at
    // once because the mark now agrees.
    it->setData(MarkRole, now);
    emit OnClickCheck(row(it));
}

void TmqListBox::ItemClicked(QListWidgetItem*)
{
    FClicked = true;
    emit OnClick();
}

void TmqListBox::mousePressEvent(QMouseEvent* event)
{
    // Read before the base class moves the selection, so that the release can compare with the
    // line chosen earlier.
    FPressedIndex = ItemIndex();
    QListWidget::mousePressEvent(event);
}

// Dragging with the button held moves the selection from line to line; the line it ends on is
// the user's choice as much as a clicked one.
void TmqListBox::mouseReleaseEvent(QMouseEvent* event)
{
    FClicked = false;
    QListWidget::mouseReleaseEvent(event);
    const int now = ItemIndex();
    if (!FClicked && now >= 0 && now != FPressedIndex)
        emit OnClick();
}

// A single-selection list keeps its line when the user clicks below the last line or
// control-clicks the selected one: a list whose line is gone would leave the form showing a
// line that is no longer chosen.
QItemSelectionModel::SelectionFlags TmqListBox::selectionCommand(const QModelIndex& index,
                                                                 const QEvent* event) const
{
    if (FMultiSelect || selectionMode() != QAbstractItemView::SingleSelection)
        return QListWidget::selectionCommand(index, event);
    if (!index.isValid())
        return QItemSelectionModel::NoUpdate;
    // Replaces the toggle that a control-click would otherwise ask for.
    return QItemSelectionModel::ClearAndSelect;
}

void TmqListBox::SetSorted(bool sorted)
{
    FSorted = sorted;
    setSortingEnabled(sorted);
    if (sorted)
        sortItems(Qt::AscendingOrder);
}

void TmqListBox::SetItemHeight(int height)
{
    FItemHeight = height;
    // Uniform sizes let the view use one size for all lines, which is certain only with a fixed
    // height; the layout is then redone to apply the new one.
    setUniformItemSizes(height > 0);
    doItemsLayout();
}

bool TmqListBox::IsLineClipped(int i) const
{
    QListWidgetItem* it = item(i);
    if (!it)
        return false;
    QStyleOptionViewItem opt;
    initViewItemOption(&opt);
    if (const auto* painted = dynamic_cast<const TItem*>(it); painted && painted->Painted) {
        opt.font = painted->PaintedFont;
        opt.fontMetrics = QFontMetrics(opt.font);
    }
    opt.rect = visualItemRect(it);
    // An item's own rectangle may be wider than the viewport, so the text is measured against the
    // visible width.
    opt.rect.setLeft(0);
    opt.rect.setWidth(viewport()->width());
    opt.features |= QStyleOptionViewItem::HasDisplay;
    opt.text = it->text();
    if (FCheckBoxes)
        opt.features |= QStyleOptionViewItem::HasCheckIndicator;
    const QRect textRect = style()->subElementRect(QStyle::SE_ItemViewItemText, &opt, this);
    // The text is inset by this margin on both sides. With a margin of 3, a text 196 pixels wide
    // needs 202 and is clipped in a rectangle of 200.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    return opt.fontMetrics.horizontalAdvance(it->text()) + 2 * margin > textRect.width();
}

bool TmqListBox::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        QListWidgetItem* it = itemAt(help->pos());
        if (FLongLineHints && it && IsLineClipped(row(it)))
            QToolTip::showText(help->globalPos(), it->text(), viewport(), visualItemRect(it));
        else
            QToolTip::hideText();
        // Handled in either case, so the base class shows no tool tip of its own for an item.
        return true;
    }
    return QListWidget::viewportEvent(event);
}

void TmqListBox::keyPressEvent(QKeyEvent* event)
{
    // A key that moves to another line, or selects the line that only had the focus (Space
    // after tabbing into the list), is the user's choice of that line.
    const int before = currentRow();
    const int selectedBefore = ItemIndex();
    // With no line chosen, the first arrow key chooses the first line: the focus alone makes
    // the first line current unseen, and the arrow would move on from it.
    if ((event->key() == Qt::Key_Down || event->key() == Qt::Key_Up) &&
        event->modifiers() == Qt::NoModifier && count() > 0 && selectedItems().isEmpty()) {
        SetItemIndex(0);
        if (FMultiSelect)
            item(0)->setSelected(true);
        emit OnClick();
        return;
    }
    QListWidget::keyPressEvent(event);
    // Home on the line that only had the focus moves nothing, and so chooses nothing: it
    // chooses that line, as a move to any other line would (and the next arrow moves on).
    const bool jump = event->key() == Qt::Key_Home || event->key() == Qt::Key_End ||
                      event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown;
    if (jump && event->modifiers() == Qt::NoModifier && !FMultiSelect && currentItem() &&
        !currentItem()->isSelected())
        SetItemIndex(currentRow());
    const int now = ItemIndex();
    if (now >= 0 && (currentRow() != before || now != selectedBefore))
        emit OnClick();
}
