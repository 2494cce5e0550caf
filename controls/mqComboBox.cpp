// The combo box's settings, lines, current line, typing, drop-down and events. Its long-list
// paging is in mqComboBoxLongList.cpp.

#include "mqComboBox.h"

#include "mqComboBoxModel.h"
#include "mqHost.h"
#include "mqItemLine.h"
#include "mqMString.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QListView>
#include <QScrollBar>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

// Builds the edit box, button, list and popup of one combo box and keeps the edit text and the
// list's current line in step. Typing goes through EditTextEdited, which picks a line and may
// complete the text. Moves in the list go through ViewCurrentChanged, which writes the line's text
// back. FSettingText stops the two from answering each other, and FLastIndex makes OnChange come
// once per change of index. A long list also asks for pages at its first showing and when the
// current line or the scroll bar reaches an end.
TmqComboBox::TmqComboBox(QWidget* parent) : QWidget(parent)
{
    FModel = new TModel(this);
    FEdit = new QLineEdit(this);
    FEdit->setObjectName(QStringLiteral("edit"));
    FButton = new QToolButton(this);
    FButton->setArrowType(Qt::DownArrow);
    FButton->setFocusPolicy(Qt::NoFocus);
    FView = new QListView(this);
    FView->setObjectName(QStringLiteral("list"));
    FView->setModel(FModel);
    FView->setUniformItemSizes(true);
    FView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FView->setSelectionMode(QAbstractItemView::SingleSelection);
    FView->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    FView->setFocusPolicy(Qt::ClickFocus);
    FPopup = new QFrame(this, Qt::Popup);
    FPopup->setFrameShape(QFrame::Box);
    auto* popupLayout = new QVBoxLayout(FPopup);
    popupLayout->setContentsMargins(0, 0, 0, 0);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    row->addWidget(FEdit);
    row->addWidget(FButton);
    layout->addLayout(row);
    setFocusProxy(FEdit);

    // The filter reads FEdit, FView and its viewport, so it goes in once all of them exist. The
    // viewport is watched separately because the list's tool tip events arrive there.
    FEdit->installEventFilter(this);
    FView->installEventFilter(this);
    FView->viewport()->installEventFilter(this);
    connect(FEdit, &QLineEdit::textEdited, this, &TmqComboBox::EditTextEdited);
    // The selection model belongs to the model set above. Another setModel on the view would bring
    // a new selection model, and this connection would no longer report moves.
    connect(FView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TmqComboBox::ViewCurrentChanged);
    connect(FView->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &TmqComboBox::ViewScrolled);
    connect(FView, &QListView::clicked, this, &TmqComboBox::ViewClicked);
    connect(FView, &QListView::doubleClicked, this, &TmqComboBox::OnDblClick);
    connect(FButton, &QToolButton::clicked, this, &TmqComboBox::DropButtonClick);
    connect(&mqSessionNotice(), &TmqSessionNotice::Reconnected, this, &TmqComboBox::ReloadLongList);
    ArrangeStyle();
}

TmqComboBox::~TmqComboBox() = default;

// ---- settings

void TmqComboBox::SetStyle(TStyle style)
{
    FStyle = style;
    ArrangeStyle();
}

// Moves the one list view between the box's own layout and the popup's, so its model, selection
// and connections survive a change of style. The view leaves its old layout before it gets a new
// parent.
void TmqComboBox::ArrangeStyle()
{
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    const bool simple = FStyle == csSimple;
    FButton->setVisible(!simple);
    FEdit->setReadOnly(FStyle == csDropDownList);
    if (simple) {
        FPopup->hide();
        FPopup->layout()->removeWidget(FView);
        FView->setParent(this);
        layout->addWidget(FView, 1);
        // A widget given a new parent is hidden until shown again.
        FView->show();
    } else {
        layout->removeWidget(FView);
        FView->setParent(FPopup);
        FPopup->layout()->addWidget(FView);
    }
}

void TmqComboBox::SetPieces(const QString& pieces)
{
    FPieces = pieces;
    FPieceNumbers = ParsePieces(pieces);
    // The pager's key must be the first shown piece, since the file is sorted by it; 0 stands for
    // no pieces chosen.
    FPager.SetKeyPiece(FPieceNumbers.value(0, 0));
    FModel->RefreshTexts();
}

void TmqComboBox::SetDelimiter(const QString& delimiter)
{
    FDelimiter = delimiter.isEmpty() ? QStringLiteral("^") : delimiter;
    FPager.SetDelimiter(FDelimiter);
    FModel->RefreshTexts();
}

// Sets the flag and fetches nothing: the first page is asked for at the next showing or drop-down,
// or by InitLongList.
void TmqComboBox::SetLongList(bool on)
{
    FLongList = on;
}

void TmqComboBox::SetLongListPageSize(int size)
{
    FPager.SetPageSize(size);
}

// ---- lines

int TmqComboBox::Count() const
{
    return FModel->rowCount();
}

QStringList TmqComboBox::Items() const
{
    return FModel->FLines;
}

QString TmqComboBox::Line(int i) const
{
    return FModel->FLines.value(i);
}

void TmqComboBox::SetItems(const QStringList& lines)
{
    FPaging = false;
    FPager.Forget();
    FModel->Reset(lines);
    SetCurrent(-1, true);
}

void TmqComboBox::Clear()
{
    FPaging = false;
    FPager.Stop();
    // Counts as started, so that neither showing nor dropping down calls InitLongList and refills
    // the list just emptied.
    FStarted = true;
    FModel->Reset({});
    SetCurrent(-1, true);
}

QString TmqComboBox::DisplayTextOf(const QString& line) const
{
    return ItemDisplayText(line, FDelimiter, FPieceNumbers);
}

QString TmqComboBox::GetItemText(int i) const
{
    QString text = GetDisplayText(i).trimmed();
    // With "<>" as the synonym characters, "ASA <ASPIRIN>" ends in ">", its last "<" is at 4, and
    // the first four characters trimmed give "ASA". A text that opens with the synonym (position
    // 0) stays whole, so the edit box is not left blank.
    if (FSynonymChars.size() == 2 && text.endsWith(FSynonymChars.at(1))) {
        const qsizetype open = text.lastIndexOf(FSynonymChars.at(0));
        if (open > 0)
            text = text.left(open).trimmed();
    }
    return text;
}

QString TmqComboBox::GetStrID(int i) const
{
    return Piece(Line(i), FDelimiter, 1);
}

qint64 TmqComboBox::GetIEN(int i) const
{
    return ItemIEN(Line(i), FDelimiter).value_or(0);
}

QVariant TmqComboBox::GetItemID() const
{
    const int i = GetItemIndex();
    return i < 0 ? QVariant(QString()) : GetID(i);
}

// 0 means either no current line or a piece 1 that is not an integer.
qint64 TmqComboBox::GetItemIEN() const
{
    const int i = GetItemIndex();
    return i < 0 ? 0 : GetIEN(i);
}

QString TmqComboBox::GetDisplayText(int i) const
{
    return FModel->FTexts.value(i);
}

// Searches only the lines now held; an entry of a long list outside the window is not found and
// the current line is cleared.
int TmqComboBox::SelectByID(const QVariant& id)
{
    const QString wanted = id.toString();
    for (int i = 0; i < Count(); ++i) {
        if (GetStrID(i) == wanted) {
            SetCurrent(i, true);
            return i;
        }
    }
    SetCurrent(-1, true);
    return -1;
}

int TmqComboBox::SelectByIEN(qint64 ien)
{
    for (int i = 0; i < Count(); ++i)
        if (ItemIEN(Line(i), FDelimiter) == ien) {
            SetCurrent(i, true);
            return i;
        }
    SetCurrent(-1, true);
    return -1;
}

int TmqComboBox::GetItemIndex() const
{
    const QModelIndex current = FView->selectionModel()->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void TmqComboBox::SetItemIndex(int i)
{
    SetCurrent(i >= 0 && i < Count() ? i : -1, true);
}

QString TmqComboBox::GetText() const
{
    return FEdit->text();
}

// Changes the text alone; the current line stays as it is. FLastTyped follows, so the next key is
// measured against this text.
void TmqComboBox::SetText(const QString& text)
{
    FSettingText = true;
    FEdit->setText(text);
    FSettingText = false;
    FLastTyped = text;
}

void TmqComboBox::SetCurrent(int i, bool setText)
{
    const bool wasSetting = FSettingText;
    // With setText the flag is down, and ViewCurrentChanged writes the new line's text; without it
    // the flag is up, and what the user typed stays.
    FSettingText = !setText;
    if (i < 0) {
        FView->selectionModel()->clear();
        if (setText)
            SetText(QString());
    } else {
        FView->setCurrentIndex(FModel->index(i));
        FView->scrollTo(FModel->index(i));
    }
    FSettingText = wasSetting;
    // ViewCurrentChanged has usually stored the index and raised OnChange by now; this covers a
    // change the view did not report, without raising it twice.
    if (i != FLastIndex) {
        FLastIndex = i;
        emit OnChange();
    }
}

// ---- events

void TmqComboBox::EditTextEdited(const QString& text)
{
    if (FSettingText)
        return;
    // Only a longer text is completed. Otherwise Backspace over the selected ending would bring
    // the ending straight back.
    const bool grew = text.size() > FLastTyped.size();
    FLastTyped = text;
    FSettingText = true;
    if (text.isEmpty()) {
        SetCurrent(-1, false);
        FSettingText = false;
        return;
    }
    const int i = FLongList ? FindTyped(text) : FirstAtOrAfter(text);
    // The line found need not start with the text; it becomes current all the same, and the check
    // below decides on completion.
    SetCurrent(i, false);
    FSettingText = false;
    // The text takes the name's letters as soon as it leads to it, also when the last key
    // typed completed it (else "lone pine" would show "LONE PINe").
    if (grew && i >= 0) {
        const QString full = GetItemText(i);
        if (full.size() >= text.size() && full != text &&
            full.startsWith(text, Qt::CaseInsensitive)) {
            FSettingText = true;
            // Typing "lon" with LONE PINE found shows the full name with the last 6 characters
            // selected, so the next key replaces them. FLastTyped stays "lon": a following "e"
            // gives 4 characters against 3 and counts as growth.
            FEdit->setText(full);
            if (full.size() > text.size())
                FEdit->setSelection(static_cast<int>(text.size()),
                                    static_cast<int>(full.size() - text.size()));
            FSettingText = false;
        }
    }
}

void TmqComboBox::ViewCurrentChanged()
{
    const int i = GetItemIndex();
    if (!FSettingText && i >= 0) {
        FSettingText = true;
        FEdit->setText(GetItemText(i));
        FLastTyped = FEdit->text();
        FSettingText = false;
    }
    if (i != FLastIndex) {
        FLastIndex = i;
        emit OnChange();
    }
    // Reaching either end of the window asks for the page beyond it. FInRequest holds this back
    // during a request, when the current line may move by code. A single line counts as the last,
    // so it asks forward.
    if (FLongList && !FInRequest && i >= 0) {
        if (i == Count() - 1)
            RequestPage(1);
        else if (i == 0)
            RequestPage(-1);
    }
}

void TmqComboBox::ViewScrolled(int value)
{
    if (!FLongList || FInRequest || FPager.Pending())
        return;
    const QScrollBar* bar = FView->verticalScrollBar();
    // When every line fits, minimum and maximum coincide and the forward direction is taken.
    if (value >= bar->maximum())
        RequestPage(1);
    else if (value <= bar->minimum())
        RequestPage(-1);
}

void TmqComboBox::ViewClicked()
{
    if (FStyle != csSimple)
        SetDroppedDown(false);
}

void TmqComboBox::DropButtonClick()
{
    SetDroppedDown(!DroppedDown());
}

bool TmqComboBox::DroppedDown() const
{
    return FStyle != csSimple && FPopup->isVisible();
}

void TmqComboBox::SetDroppedDown(bool down)
{
    if (FStyle == csSimple)
        return;
    if (!down) {
        FPopup->hide();
        return;
    }
    // Fetches before measuring, so that a first row can exist to give the row height.
    if (FLongList && !FStarted)
        InitLongList(QString());
    // An empty list has no row hint (-1), so the font height stands in. With rows of 18, 8 lines
    // and a frame of 1 the popup is 146 high.
    const int rowHeight = qMax(FView->sizeHintForRow(0), fontMetrics().height());
    FPopup->resize(width(), rowHeight * FDropDownCount + 2 * FPopup->frameWidth());
    FPopup->move(mapToGlobal(QPoint(0, height())));
    FPopup->show();
    FillView();
}

bool TmqComboBox::eventFilter(QObject* watched, QEvent* event)
{
    // Item tips show the whole text of a line the list cuts off, and nothing for the others.
    if (watched == FView->viewport() && event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = FView->indexAt(help->pos());
        const QString text = index.isValid() ? FModel->FTexts.value(index.row()) : QString();
        const int room = FView->viewport()->width() -
                         2 * FView->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) - 2;
        if (FItemTips && !text.isEmpty() && FView->fontMetrics().horizontalAdvance(text) > room)
            QToolTip::showText(help->globalPos(), text, FView->viewport(),
                               FView->visualRect(index));
        else
            QToolTip::hideText();
        return true;
    }
    if (watched == FEdit && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Tested before the plain arrow keys below, which would otherwise take Alt+Down as a move
        // in the list.
        if (FStyle != csSimple &&
            ((key->key() == Qt::Key_Down && (key->modifiers() & Qt::AltModifier)) ||
             key->key() == Qt::Key_F4)) {
            SetDroppedDown(!DroppedDown());
            return true;
        }
        // Without Ctrl, Home and End stay with the edit box to move its cursor.
        if ((key->key() == Qt::Key_Home || key->key() == Qt::Key_End) &&
            (key->modifiers() & Qt::ControlModifier)) {
            GoToEdge(key->key() == Qt::Key_End ? 1 : -1);
            return true;
        }
        switch (key->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            // With no current line, any of the four keys starts at the first line instead of
            // moving.
            if (Count() > 0 && GetItemIndex() < 0) {
                SetCurrent(0, true);
                return true;
            }
            // The list handles the key while the focus stays in the edit box; the text follows
            // through ViewCurrentChanged.
            QApplication::sendEvent(FView, event);
            return true;
        default:
            break;
        }
    }
    if (watched == FView && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Home || key == Qt::Key_End) {
            GoToEdge(key == Qt::Key_End ? 1 : -1);
            return true;
        }
    }
    // Reports the key without consuming it.
    if ((watched == FEdit || watched == FView) && event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        emit OnKeyUp(key->key(), key->modifiers());
    }
    return QWidget::eventFilter(watched, event);
}

void TmqComboBox::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Done at each showing, so a label made the box's buddy after construction is still found.
    NameParts();
    if (FLongList && !FStarted)
        InitLongList(QString());
    FillView();
}

void TmqComboBox::NameParts()
{
    // Assistive technology meets the edit box and the list, not the box around them: they
    // carry the box's own name or its label's.
    QString name = accessibleName();
    // Looks only at labels directly under the same parent. The pattern drops an ampersand not
    // followed by another: "&Type" becomes "Type", and "A && B" becomes "A & B".
    if (name.isEmpty() && parentWidget())
        for (const QLabel* label :
             parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
            if (label->buddy() == this)
                name = QString(label->text()).remove(QRegularExpression(QStringLiteral("&(?!&)")));
    if (name.isEmpty())
        return;
    FEdit->setAccessibleName(name);
    FView->setAccessibleName(name);
}

void TmqComboBox::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FillView();
}
