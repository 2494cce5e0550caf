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
    if (!had && owner)
        had = owner->focusWidget();
    const QPointer<QWidget> focus = had;
    const auto answer = box();
    if (focus && focus->isVisible())
        focus->setFocus(Qt::OtherFocusReason);
    return answer;
}

} // namespace

QWidget* TMessageBoxMessages::Owner() const
{
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return FWindow;
}

void TMessageBoxMessages::ShowInfo(const QString& text)
{
    KeepingFocus(Owner(), [&] { return QMessageBox::information(Owner(), Title(), text); });
}

void TMessageBoxMessages::ShowError(const QString& text)
{
    KeepingFocus(Owner(), [&] { return QMessageBox::critical(Owner(), Title(), text); });
}

bool TMessageBoxMessages::ConfirmYesNo(const QString& text)
{
    // The system's Yes/No questions are asked with the information icon.
    return KeepingFocus(Owner(), [&] {
               return QMessageBox::information(Owner(), Title(), text,
                                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
           }) == QMessageBox::Yes;
}

bool TMessageBoxMessages::ConfirmOKCancel(const QString& text)
{
    return KeepingFocus(Owner(), [&] {
               return QMessageBox::question(Owner(), Title(), text,
                                            QMessageBox::Ok | QMessageBox::Cancel,
                                            QMessageBox::Cancel);
           }) == QMessageBox::Ok;
}

bool TMessageBoxMessages::WarnOKCancel(const QString& text)
{
    return KeepingFocus(Owner(), [&] {
               return QMessageBox::warning(Owner(), Title(), text,
                                           QMessageBox::Ok | QMessageBox::Cancel,
                                           QMessageBox::Cancel);
           }) == QMessageBox::Ok;
}

bool TMessageBoxMessages::ConfirmReconnect(const QString& text)
{
    return KeepingFocus(Owner(), [&] {
        QMessageBox box(QMessageBox::Critical, Title(), text, QMessageBox::NoButton, Owner());
        QPushButton* reconnect = box.addButton(QObject::tr("&Reconnect"), QMessageBox::AcceptRole);
        box.addButton(QMessageBox::Close);
        box.setDefaultButton(reconnect);
        box.exec();
        return box.clickedButton() == reconnect;
    });
}
