/*
 * Joins a search box, a case check box and step buttons to a report view that does the searching.
 * An edit or a changed case mark hands the text to the view through Search; the view's FindChanged
 * signal leads back to ViewFindChange, which rewrites the match label. The view is borrowed and
 * may be null, in which case nothing is searched.
 */
#include "mqFindBar.h"

#include "mqReportView.h"
#include "ui_mqFindBar.h"

#include <QKeyEvent>
#include <QLocale>

TmqFindBar::TmqFindBar(QWidget* parent) : QWidget(parent), FUi(std::make_unique<Ui::TmqFindBar>())
{
    FUi->setupUi(this);
    // Esc closes the bar from any of its controls; Enter searches from the text box.
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
    connect(FUi->edFind, &QLineEdit::textChanged, this, &TmqFindBar::edFindChange);
    connect(FUi->ckbMatchCase, &QCheckBox::clicked, this, &TmqFindBar::ckbMatchCaseClick);
    connect(FUi->btnFindNext, &QToolButton::clicked, this, &TmqFindBar::FindNext);
    connect(FUi->btnFindPrevious, &QToolButton::clicked, this, &TmqFindBar::FindPrevious);
    connect(FUi->btnCloseFind, &QToolButton::clicked, this, &TmqFindBar::Close);
}

TmqFindBar::~TmqFindBar() = default;

void TmqFindBar::SetView(TmqReportView* view)
{
    FView = view;
    if (FView)
        connect(FView, &TmqReportView::FindChanged, this, &TmqFindBar::ViewFindChange);
}

void TmqFindBar::Open()
{
    show();
    FUi->edFind->setFocus(Qt::ShortcutFocusReason);
    FUi->edFind->selectAll();
    // Close empties the view's search but leaves the box's text, so reopening raises no
    // textChanged and the search has to be started here.
    Search();
}

void TmqFindBar::Close()
{
    hide();
    if (FView) {
        FView->SetFindText(QString(), false);
        FView->setFocus();
    }
}

void TmqFindBar::FindNext()
{
    // On a hidden bar the call only opens it and searches for the kept text; stepping starts with
    // the next call.
    if (!isVisible())
        Open();
    else if (FView)
        FView->FindNext();
}

void TmqFindBar::FindPrevious()
{
    if (!isVisible())
        Open();
    else if (FView)
        FView->FindPrevious();
}

void TmqFindBar::SetFindText(const QString& text)
{
    // A text that differs raises textChanged, which runs the search; the same text again starts
    // none.
    FUi->edFind->setText(text);
}

QString TmqFindBar::MatchText() const
{
    return FUi->lblMatches->text();
}

void TmqFindBar::Search()
{
    if (FView)
        FView->SetFindText(FUi->edFind->text(), FUi->ckbMatchCase->isChecked());
}

void TmqFindBar::edFindChange()
{
    Search();
}

void TmqFindBar::ckbMatchCaseClick()
{
    Search();
}

void TmqFindBar::ViewFindChange()
{
    if (!FView || FUi->edFind->text().isEmpty()) {
        FUi->lblMatches->clear();
        return;
    }
    const int count = FView->MatchCount();
    const QLocale locale;
    // CurrentMatch counts from 0: 2 with 15 matches reads "3 of 15", or "3 of 15+" when
    // MatchesCapped is true.
    QString text =
        count == 0 ? tr("No matches")
                   : tr("%1 of %2%3")
                         .arg(locale.toString(FView->CurrentMatch() + 1), locale.toString(count),
                              FView->MatchesCapped() ? QStringLiteral("+") : QString());
    FUi->lblMatches->setText(text);
}

bool TmqFindBar::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (watched == FUi->edFind &&
            (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            if (key->modifiers() & Qt::ShiftModifier)
                FindPrevious();
            else
                FindNext();
            // Returning true ends the key here, so the text box does not act on it as well.
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            Close();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
