// The host's message boxes belong to the dialog the user is in, and give the focus back.

#include "HostFixture.h"
#include "MessageBoxMessages.h"
#include "mqCriteriaPanel.h"
#include "mqSelectDlg.h"
#include "mqWHealthMR2.h"

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

namespace {

// A panel whose criteria are never valid.
class TRefusingPanel final : public QWidget, public ICriteriaPanel
{
public:
    explicit TRefusingPanel(QWidget* parent) : QWidget(parent)
    {
        auto* layout = new QVBoxLayout(this);
        Edit = new QLineEdit(this);
        Edit->setObjectName(QStringLiteral("edRefused"));
        layout->addWidget(Edit);
    }
    void CancelCriteria() override {}
    QString GetCriteria() override { return {}; }
    void SetCriteria(const QStringList&) override {}
    bool ValidateCriteria(QString& message) override
    {
        message = QStringLiteral("Not this.");
        return false;
    }
    QLineEdit* Edit;
};

class MessageBoxTest : public HostFixture
{
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        Window.show();
        Boxes.SetWindow(&Window);
        mqHost().Messages = &Boxes;
    }

    // Once the box over dialog shows: its text and owner are kept and it is closed; then, back
    // in the dialog's own loop, after runs on the dialog.
    void WhenBoxShows(QWidget* dialog, std::function<void(QWidget* dialog)> after)
    {
        QTimer::singleShot(50, [this, dialog, after] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) {
                ADD_FAILURE() << "no box";
                dialog->close();
                return;
            }
            Texts << box->text();
            Owners.push_back(box->parentWidget());
            box->accept();
            QTimer::singleShot(50, [dialog, after] { after(dialog); });
        });
    }

    QMainWindow Window;
    TMessageBoxMessages Boxes;
    QStringList Texts;
    std::vector<QWidget*> Owners;
};

} // namespace

// A refused criteria check: the box is the criteria dialog's, and the focus goes back to the
// field the user was in.
TEST_F(MessageBoxTest, BoxOfTheCriteriaDialogBelongsToIt)
{
    RegisterCriteriaPanel(QStringLiteral("frRefusing"),
                          [](QWidget* parent) { return new TRefusingPanel(parent); });
    QWidget* focusAfter = nullptr;
    QWidget* dialogSeen = nullptr;
    QTimer::singleShot(30, [&] {
        auto* dialog = QApplication::activeModalWidget();
        dialogSeen = dialog;
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("edRefused"));
        edit->setFocus();
        WhenBoxShows(dialog, [&](QWidget* d) {
            focusAfter = d->focusWidget();
            d->findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
        });
        // OK as a user presses it, from the field: the focus stays in the field.
        QMetaObject::invokeMethod(dialog->findChild<QPushButton*>(QStringLiteral("btnOK")),
                                  &QPushButton::click, Qt::QueuedConnection);
    });
    QStringList lines;
    EXPECT_EQ(ExecuteCriteriaDialog(lines, 1, QStringLiteral("frRefusing")), QDialog::Rejected);
    UnregisterCriteriaPanel(QStringLiteral("frRefusing"));
    ASSERT_EQ(Owners.size(), 1u);
    EXPECT_EQ(Owners[0], dialogSeen) << "the box belongs to the criteria dialog";
    EXPECT_TRUE(Texts.value(0).endsWith(QStringLiteral("The specified criteria is not valid.")));
    ASSERT_NE(focusAfter, nullptr);
    EXPECT_EQ(focusAfter->objectName(), QStringLiteral("edRefused"));
}

// "Please select an item to Add." over the selection dialog, opened from the criteria dialog.
TEST_F(MessageBoxTest, BoxOfTheSelectionDialogBelongsToIt)
{
    QWidget* dialogSeen = nullptr;
    QTimer::singleShot(30, [&] {
        dialogSeen = QApplication::activeModalWidget();
        WhenBoxShows(dialogSeen, [](QWidget* d) {
            d->findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
        });
        QMetaObject::invokeMethod(dialogSeen->findChild<QPushButton*>(QStringLiteral("btnAddSel")),
                                  &QPushButton::click, Qt::QueuedConnection);
    });
    QStringList lines;
    EXPECT_EQ(ExecuteSelectDlg(QStringLiteral("ZEMOWHRP SRCLIST^9999999.05"),
                               QStringLiteral("All Communities"), QStringLiteral("Communities"),
                               lines),
              QDialog::Rejected);
    ASSERT_EQ(Owners.size(), 1u);
    EXPECT_EQ(Owners[0], dialogSeen);
    EXPECT_EQ(Texts.value(0), QStringLiteral("Please select an item to Add."));
}

// Outside any dialog a box belongs to the main window.
TEST_F(MessageBoxTest, BoxOutsideDialogsBelongsToTheWindow)
{
    QTimer::singleShot(50, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        Owners.push_back(box->parentWidget());
        box->accept();
    });
    Boxes.ShowError(QStringLiteral("x"));
    ASSERT_EQ(Owners.size(), 1u);
    EXPECT_EQ(Owners[0], &Window);
}

// The Yes/No confirmations ("This button will remove all selected items. OK?", the running job's
// question) carry the information icon; No is the default.
TEST_F(MessageBoxTest, YesNoConfirmationHasTheInformationIcon)
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton byDefault = QMessageBox::NoButton;
    QTimer::singleShot(50, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        icon = box->icon();
        buttons = box->standardButtons();
        byDefault = box->standardButton(box->defaultButton());
        box->button(QMessageBox::Yes)->click();
    });
    EXPECT_TRUE(Boxes.ConfirmYesNo(QStringLiteral("This button will remove all selected items. OK?")));
    EXPECT_EQ(icon, QMessageBox::Information);
    EXPECT_EQ(buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(byDefault, QMessageBox::No);
}

// The warnings before a report definition is removed carry the warning icon, OK and Cancel;
// Cancel is the default, and Escape answers it.
TEST_F(MessageBoxTest, OKCancelWarningHasTheWarningIcon)
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton byDefault = QMessageBox::NoButton;
    QTimer::singleShot(50, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        icon = box->icon();
        buttons = box->standardButtons();
        byDefault = box->standardButton(box->defaultButton());
        QTest::keyClick(box, Qt::Key_Escape);
    });
    EXPECT_FALSE(Boxes.WarnOKCancel(
        QStringLiteral("This action will remove the current report definitions.\r\n"
                       "Report Def: Are you sure?")));
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_EQ(buttons, QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(byDefault, QMessageBox::Cancel);
}
