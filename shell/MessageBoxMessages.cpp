/*
 * Shows each host message as a modal message box and turns the button chosen into the bool the
 * caller wants. The public methods pick an owner window, build the box (through Ask, or by hand
 * where a custom button is needed) and run it inside KeepingFocus. exec() handles events until the
 * box closes, so windows and controls may change or go before a method returns.
 */
#include "MessageBoxMessages.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {

QString Title()
{
    return QApplication::applicationDisplayName();
}

// Runs a box and gives the focus back to the control that had it in the window the box
// belongs to.
template <typename TBox> auto KeepingFocus(QWidget* owner, TBox box)
{
    QWidget* had = QApplication::focusWidget();
    // When no control of the application has the focus, the one the owner window remembers as its
    // focus child is used.
    if (!had && owner)
        had = owner->focusWidget();
    // A guarded pointer, because events handled while the box is open may delete the control; it
    // then reads as null and the focus is left alone.
    const QPointer<QWidget> focus = had;
    const auto answer = box();
    if (focus && focus->isVisible())
        focus->setFocus(Qt::OtherFocusReason);
    return answer;
}

// A box with the system's title; OK, Cancel and Close get mnemonics like Yes and No have.
// Answers the button chosen.
QMessageBox::StandardButton Ask(QWidget* owner, QMessageBox::Icon icon, const QString& text,
                                QMessageBox::StandardButtons buttons,
                                QMessageBox::StandardButton byDefault = QMessageBox::NoButton)
{
    QMessageBox box(icon, Title(), text, buttons, owner);
    GiveMnemonics(&box);
    if (byDefault != QMessageBox::NoButton)
        box.setDefaultButton(byDefault);
    box.exec();
    // Escape presses the box's escape button: Cancel beside OK, No beside Yes, or a lone OK. The
    // confirming methods compare with Yes or Ok, so a dismissed question counts as refused.
    return box.standardButton(box.clickedButton());
}

} // namespace

void GiveMnemonics(QMessageBox* box)
{
    const std::pair<QMessageBox::StandardButton, const char*> captions[] = {
        {QMessageBox::Ok, QT_TR_NOOP("&OK")},
        {QMessageBox::Cancel, QT_TR_NOOP("&Cancel")},
        {QMessageBox::Close, QT_TR_NOOP("&Close")}};
    // Call this after the buttons are added: button() gives null for one the box lacks, and that
    // caption is skipped.
    for (const auto& [which, caption] : captions)
        if (QAbstractButton* button = box->button(which))
            button->setText(QObject::tr(caption));
}

QWidget* TMessageBoxMessages::Owner() const
{
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return FWindow;
}

void TMessageBoxMessages::ShowInfo(const QString& text)
{
    KeepingFocus(Owner(), [&] { return Ask(Owner(), QMessageBox::Information, text, QMessageBox::Ok); });
}

void TMessageBoxMessages::ShowError(const QString& text)
{
    KeepingFocus(Owner(), [&] { return Ask(Owner(), QMessageBox::Critical, text, QMessageBox::Ok); });
}

bool TMessageBoxMessages::ConfirmYesNo(const QString& text)
{
    // The system's Yes/No questions are asked with the information icon.
    return KeepingFocus(Owner(), [&] {
               // No is the default, so a stray Enter does not confirm.
               return Ask(Owner(), QMessageBox::Information, text,
                          QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
           }) == QMessageBox::Yes;
}

bool TMessageBoxMessages::ConfirmOKCancel(const QString& text)
{
    return KeepingFocus(Owner(), [&] {
               return Ask(Owner(), QMessageBox::Question, text,
                          QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel);
           }) == QMessageBox::Ok;
}

bool TMessageBoxMessages::WarnOKCancel(const QString& text)
{
    return KeepingFocus(Owner(), [&] {
               return Ask(Owner(), QMessageBox::Warning, text,
                          QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel);
           }) == QMessageBox::Ok;
}

bool TMessageBoxMessages::ConfirmReconnect(const QString& text)
{
    return KeepingFocus(Owner(), [&] {
        // Reconnect is not a standard button, so Ask could not report it; the clicked button is
        // compared by pointer while the box still exists.
        QMessageBox box(QMessageBox::Critical, Title(), text, QMessageBox::NoButton, Owner());
        QPushButton* reconnect = box.addButton(QObject::tr("&Reconnect"), QMessageBox::AcceptRole);
        box.addButton(QMessageBox::Close);
        GiveMnemonics(&box);
        box.setDefaultButton(reconnect);
        box.exec();
        return box.clickedButton() == reconnect;
    });
}
