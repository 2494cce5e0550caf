#include "MessageBoxMessages.h"

#include <QApplication>
#include <QMessageBox>

namespace {

QString Title()
{
    return QApplication::applicationDisplayName();
}

} // namespace

void TMessageBoxMessages::ShowInfo(const QString& text)
{
    QMessageBox::information(FWindow, Title(), text);
}

void TMessageBoxMessages::ShowError(const QString& text)
{
    QMessageBox::critical(FWindow, Title(), text);
}

bool TMessageBoxMessages::ConfirmYesNo(const QString& text)
{
    return QMessageBox::question(FWindow, Title(), text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

bool TMessageBoxMessages::ConfirmOKCancel(const QString& text)
{
    return QMessageBox::question(FWindow, Title(), text, QMessageBox::Ok | QMessageBox::Cancel,
                                 QMessageBox::Cancel) == QMessageBox::Ok;
}
