#include "mqSelectDlg.h"

#include "mqHost.h"
#include "mqMString.h"
#include "mqMessages.h"
#include "mqWHealthMRUtil.h"
#include "ui_mqSelectDlg.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QScreen>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace {

const QString kAllId = QStringLiteral("ALL");

// IENs compare as numbers ("007" is 7); IDs that are not integers compare as text.
bool SameID(const QString& a, const QString& b)
{
    // Both IDs must convert for a numeric comparison: "12" and "12A" are compared as text, and so
    // are numbers too large for 64 bits.
    bool okA = false;
    bool okB = false;
    const qint64 na = a.toLongLong(&okA);
    const qint64 nb = b.toLongLong(&okB);
    return okA && okB ? na == nb : a == b;
}

} // namespace

TfrmSelectDlg::TfrmSelectDlg(QWidget* parent) : QDialog(parent), FUi(new Ui::TfrmSelectDlg)
{
    FUi->setupUi(this);
    FormCreate();
}

TfrmSelectDlg::~TfrmSelectDlg() = default;

void TfrmSelectDlg::FormCreate()
{
    FUi->mqComboBox2->SetStyle(TmqComboBox::csSimple);
    FUi->mqListBox1->setAccessibleName(QStringLiteral("Selected Entries"));
    FUi->Splitter3->setStretchFactor(0, 1);
    FUi->Splitter3->setStretchFactor(1, 1);
    // The chosen list starts as wide as the file entries beside it, so that names the one
    // shows whole are not cut in the other.
    layout()->activate();
    FUi->pnlRight->layout()->activate();
    const int total = FUi->Splitter3->width() - FUi->Splitter3->handleWidth();
    const int beside = FUi->pnlRight->width() - FUi->mqListBox1->width();
    if (total > beside)
        FUi->Splitter3->setSizes({(total - beside) / 2, total - (total - beside) / 2});
    // Enter in the combo box adds the entry; it must not reach the dialog's buttons.
    FUi->mqComboBox2->EditBox()->installEventFilter(this);
    // Delete in the chosen list removes the chosen lines, as "<" does.
    FUi->mqListBox1->installEventFilter(this);
    // The arrow buttons keep their narrow design and widen only as their text needs.
    for (QPushButton* button :
         {FUi->btnAddSel, FUi->btnRemoveSel, FUi->btnAddAll, FUi->btnRemoveAllSel}) {
        const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
        const int width = std::max(button->maximumWidth() == QWIDGETSIZE_MAX
                                       ? 0
                                       : button->maximumWidth(),
                                   button->fontMetrics().horizontalAdvance(button->text()) +
                                       2 * margin);
        button->setMaximumWidth(width);
        button->setMinimumWidth(width);
    }

    connect(FUi->btnAddSel, &QPushButton::clicked, this, &TfrmSelectDlg::btnAddSelClick);
    connect(FUi->mqComboBox2, &TmqComboBox::OnDblClick, this, &TfrmSelectDlg::btnAddSelClick);
    connect(FUi->btnAddAll, &QPushButton::clicked, this, &TfrmSelectDlg::btnAddAllClick);
    connect(FUi->btnRemoveSel, &QPushButton::clicked, this, &TfrmSelectDlg::btnRemoveSelClick);
    connect(FUi->mqListBox1, &QListWidget::itemDoubleClicked, this,
            &TfrmSelectDlg::btnRemoveSelClick);
    connect(FUi->btnRemoveAllSel, &QPushButton::clicked, this,
            &TfrmSelectDlg::btnRemoveAllSelClick);
    connect(FUi->btnUp, &QToolButton::clicked, this, &TfrmSelectDlg::btnMoveClick);
    connect(FUi->btnDown, &QToolButton::clicked, this, &TfrmSelectDlg::btnMoveClick);
    connect(FUi->btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(FUi->btnCancel, &QPushButton::clicked, this, &TfrmSelectDlg::btnCancelClick);
    connect(FUi->mqComboBox2, &TmqComboBox::OnKeyUp, this, &TfrmSelectDlg::mqComboBox2KeyUp);
    connect(FUi->mqComboBox2, &TmqComboBox::OnNeedData, this, &TfrmSelectDlg::mqComboBox2NeedData);
    // After the combo box's own search, which looks names up in capitals first.
    connect(FUi->mqComboBox2->EditBox(), &QLineEdit::textEdited, this,
            &TfrmSelectDlg::mqComboBox2TextEdited);
}

void TfrmSelectDlg::Setup(const QString& procSpec, const QString& allLabel, const QString& caption,
                          const QStringList& lines)
{
    setWindowTitle(caption);
    FProcName = Piece(procSpec, QStringLiteral("^"), 1);
    FProcParam = Piece(procSpec, QStringLiteral("^"), 2);
    FAllLabel = allLabel;

    FUi->mqComboBox2->setUpdatesEnabled(false);
    FUi->mqComboBox2->InitLongList(QString());
    FUi->mqComboBox2->setUpdatesEnabled(true);

    FUi->mqListBox1->Items().SetLines(lines);
    FAllState = FUi->mqListBox1->SelectByID(kAllId) >= 0;
    FUi->btnAddAll->setVisible(FAllState);
    // From here on, moving to another chosen line sets the arrows.
    connect(FUi->mqListBox1, &QListWidget::currentRowChanged, this, &TfrmSelectDlg::UpdateButtons,
            Qt::UniqueConnection);
}

void TfrmSelectDlg::FitEntries(const QStringList& page)
{
    // Both lists at least as wide as the longest entry delivered (within the screen), so that
    // no name is cut in either; only ever wider, so that a later page never narrows them.
    const QListView* view = FUi->mqComboBox2->ListView();
    // Measured to the fraction of a pixel: a name whose rounded width fills the line exactly
    // is still cut by the part it lost.
    const QFontMetricsF fm(view->font());
    int widest = 0;
    for (const QString& line : page)
        widest = std::max(widest, static_cast<int>(std::ceil(fm.horizontalAdvance(
                                      Piece(line, QStringLiteral("^"), 2)))));
    const int margin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
    int need = widest + margin + 2 * view->frameWidth() +
               style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
    if (const QScreen* screen = this->screen())
        need = std::min(need, screen->availableGeometry().width() / 3);
    if (need <= FUi->mqComboBox2->minimumWidth())
        return;
    FUi->mqComboBox2->setMinimumWidth(need);
    FUi->mqListBox1->setMinimumWidth(need);
    const int wide = minimumSizeHint().width();
    if (wide > width())
        resize(wide, height());
}

QStringList TfrmSelectDlg::SelectedLines() const
{
    return FUi->mqListBox1->Items().Lines();
}

void TfrmSelectDlg::UpdateButtons()
{
    const TmqListBox* list = FUi->mqListBox1;
    const int current = list->ItemIndex();
    const int count = list->Count();
    // With three lines, index 0 allows only down, index 1 both ways and index 2 only up; with no
    // current line (-1) both arrows are off.
    FUi->btnUp->setEnabled(current > 0);
    FUi->btnDown->setEnabled(count >= 2 && current >= 0 && current < count - 1);
    // An empty list can be accepted only where the add-all button is not offered. isHidden()
    // reports the button's own setting, whereas isVisible() would also be false while the dialog
    // itself is not yet shown.
    FUi->btnOK->setEnabled(!(count == 0 && !FUi->btnAddAll->isHidden()));
}

bool TfrmSelectDlg::IsDuplicate() const
{
    // Compares the combo box's current entry, not its typed text, so the caller must have made
    // sure that there is a current entry.
    const QString id = FUi->mqComboBox2->GetItemID().toString();
    const TmqListBox* list = FUi->mqListBox1;
    for (int i = 0; i < list->Count(); ++i)
        if (SameID(list->GetStrID(i), id))
            return true;
    return false;
}

void TfrmSelectDlg::btnAddSelClick()
{
    AddEntry(false);
}

// Enter in the search box adds and stays there, so that the next name can be typed and a
// second Enter never closes the dialog; the button and a double click go on to OK.
void TfrmSelectDlg::AddEntry(bool fromSearchBox)
{
    TmqComboBox* combo = FUi->mqComboBox2;
    TmqListBox* list = FUi->mqListBox1;
    const int current = combo->GetItemIndex();
    if (current < 0) {
        ShowInfo(QStringLiteral("Please select an item to Add."));
        return;
    }
    if (FAllState) {
        list->Items().Clear();
        FAllState = false;
    }
    if (!IsDuplicate()) {
        if (list->Count() > 0 && list->ItemIndex() >= 0)
            list->SetSelected(list->ItemIndex(), false);
        const int added = list->Items().Add(combo->Line(current));
        list->SetItemIndex(added);
        list->SetSelected(added, true);
    }
    // The search starts afresh: text typed next is a new search, not added to the old one.
    combo->SetText(QString());
    UpdateButtons();
    if (fromSearchBox)
        combo->EditBox()->setFocus();
    else
        FUi->btnOK->setFocus();
}

void TfrmSelectDlg::btnAddAllClick()
{
    TmqListBox* list = FUi->mqListBox1;
    list->Items().Clear();
    const int added = list->Items().Add(kAllId + QStringLiteral("^") + FAllLabel);
    list->SetItemIndex(added);
    list->SetSelected(added, true);
    FAllState = true;
    list->viewport()->update();
    UpdateButtons();
}

void TfrmSelectDlg::btnRemoveSelClick()
{
    TmqListBox* list = FUi->mqListBox1;
    int i = 0;
    while (list->SelCount() > 0 && i < list->Count()) {
        if (!list->Selected(i)) {
            ++i;
            continue;
        }
        if (list->GetStrID(i) == kAllId)
            FAllState = false;
        list->Items().Delete(i);
    }
    UpdateButtons();
}

void TfrmSelectDlg::btnRemoveAllSelClick()
{
    TmqListBox* list = FUi->mqListBox1;
    if (list->Count() == 0) {
        ShowInfo(QStringLiteral("There are no items to remove."));
        return;
    }
    if (ConfirmYesNo(QStringLiteral("This button will remove all selected items. OK?"))) {
        // Runs from the last line down, so that a deletion does not shift the lines still to be
        // deleted.
        for (int i = list->Count() - 1; i >= 0; --i)
            list->Items().Delete(i);
        FAllState = false;
    }
    UpdateButtons();
}

void TfrmSelectDlg::btnMoveClick()
{
    // Both arrows share this slot and tell their direction by their "Tag" property. Without a
    // sender the direction is 0, which is up.
    MoveEntry(FUi->mqListBox1->ItemIndex(), sender() ? sender()->property("Tag").toInt() : 0);
}

// Moves the line at index one place up (direction 0) or down (1).
void TfrmSelectDlg::MoveEntry(int index, int direction)
{
    TmqListBox* list = FUi->mqListBox1;
    const int target = direction == 0 ? index - 1 : index + 1;
    if (index < 0 || index >= list->Count() || target < 0 || target >= list->Count())
        return;
    list->SetSelected(index, false);
    const QString line = list->Items().Strings(index);
    // The target needs no correction for the deletion. Moving B down in A B C D has index 1 and
    // target 2: deleting leaves A C D, and inserting at 2 gives A C B D. The text was copied
    // beforehand, as the deletion removes the line it came from.
    list->Items().Delete(index);
    list->Items().Insert(target, line);
    list->SetItemIndex(target);
    list->SetSelected(target, true);
    UpdateButtons();
}

void TfrmSelectDlg::mqComboBox2KeyUp(int key, Qt::KeyboardModifiers)
{
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return;
    TmqComboBox* combo = FUi->mqComboBox2;
    const QString text = combo->GetText().trimmed();
    if (text.isEmpty())
        return;
    // The current line first: typing may have found it among lines of the same name.
    int match = -1;
    const int current = combo->GetItemIndex();
    if (current >= 0 && combo->GetItemText(current).compare(text, Qt::CaseInsensitive) == 0)
        match = current;
    for (int i = 0; i < combo->Count() && match < 0; ++i)
        if (combo->GetItemText(i).compare(text, Qt::CaseInsensitive) == 0 ||
            combo->GetDisplayText(i).compare(text, Qt::CaseInsensitive) == 0)
            match = i;
    if (match < 0)
        return;
    combo->SetItemIndex(match);
    AddEntry(true);
}

void TfrmSelectDlg::mqComboBox2NeedData(const QString& startText, int direction, int)
{
    IHostSession* session = mqSession();
    if (!session) {
        FUi->mqComboBox2->ForDataUse({});
        return;
    }
    const QStringList page =
        session->CallRPCList(FProcName, {TParam::Txt(FProcParam), TParam::Txt(startText),
                                         TParam::Int(direction), TParam::Int(kLongListPage)});
    for (const QString& line : page) {
        const QString name = Piece(line, QStringLiteral("^"), 2);
        FEntriesSeen = FEntriesSeen || !name.isEmpty();
        FMixedCase = FMixedCase || name != name.toUpper();
    }
    FUi->mqComboBox2->ForDataUse(page);
    FitEntries(page);
}

void TfrmSelectDlg::mqComboBox2TextEdited()
{
    if (!FEntriesSeen || FMixedCase)
        return;
    QLineEdit* edit = FUi->mqComboBox2->EditBox();
    const QString upper = edit->text().toUpper();
    if (upper == edit->text())
        return;
    // The cursor and a completed name's selected tail stay where they were.
    const int cursor = edit->cursorPosition();
    const int start = edit->selectionStart();
    const int length = static_cast<int>(edit->selectedText().size());
    edit->setText(upper);
    if (start >= 0 && length > 0)
        edit->setSelection(start, length);
    else
        edit->setCursorPosition(qMin(cursor, static_cast<int>(upper.size())));
}

void TfrmSelectDlg::btnCancelClick()
{
    FUi->mqComboBox2->Clear();
    reject();
}

bool TfrmSelectDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FUi->mqComboBox2->EditBox() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return true;
    }
    if (watched == FUi->mqListBox1 && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete &&
        static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
        btnRemoveSelClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// No button is the default: Enter presses the focused button (OK once an entry is added with
// ">" or a double click) and does nothing elsewhere, so Enter in either list never closes the
// dialog.
void TfrmSelectDlg::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // The cast admits push buttons only, so Enter does not press the arrows here, which are
        // tool buttons.
        if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button && button->isEnabled())
            button->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

int ExecuteSelectDlg(const QString& procSpec, const QString& allLabel, const QString& caption,
                     QStringList& lines)
{
    // Kept above the window that opened it, and centred on the screen.
    QWidget* owner = QApplication::activeModalWidget();
    if (!owner)
        owner = QApplication::activeWindow();
    TfrmSelectDlg dialog(owner);
    dialog.Setup(procSpec, allLabel, caption, lines);
    // Subtracting the centre of the dialog's own rectangle turns a centre point into a top left
    // corner. On an area of 1920 by 1040 at the origin, a dialog of 600 by 400 goes to (959 - 299,
    // 519 - 199) = (660, 320).
    if (const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen())
        dialog.move(screen->availableGeometry().center() - dialog.rect().center());
    const int result = dialog.exec();
    if (result == QDialog::Accepted)
        lines = dialog.SelectedLines();
    return result;
}
