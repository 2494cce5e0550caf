#include "BrokerSession.h"
#include "HostFixture.h"
#include "frmMain.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include "mqListBox.h"
#include "mqWHealthMR1.h"

namespace {

const QStringList kReportTypes = {"1^Procedure Statistics by Age Group^^^0^frCriteria1",
                                  "7^Case Manager Workload^^^0^noCriteria"};

class MainWindowTest : public HostFixture
{
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        QSettings().clear();
        Session.SetLines("ZEMOWHRP LISTRPTS", kReportTypes);
    }
    TBrokerSession Broker; // not connected: the window only names it
};

} // namespace

TEST_F(MainWindowTest, EmbedsTheControlFilledFromTheSessionAndNamesServerAndUser)
{
    TfrmMain window(Broker);
    window.show();
    ASSERT_NE(window.Control(), nullptr);
    EXPECT_EQ(window.Control()->parentWidget()->window(), &window);
    auto* control = qobject_cast<TmqWomensHealthMRX*>(window.Control());
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->ReportTypes(), kReportTypes);
    const auto* server = window.findChild<QLabel*>("lblServer");
    const auto* user = window.findChild<QLabel*>("lblUser");
    ASSERT_TRUE(server && user);
    EXPECT_TRUE(server->text().startsWith("Server:"));
    EXPECT_TRUE(user->text().startsWith("User:"));
}

TEST_F(MainWindowTest, QuitClosesTheWindowAndTheGeometryComesBack)
{
    QRect kept;
    {
        TfrmMain window(Broker);
        window.show();
        window.resize(720, 480);
        window.move(40, 30);
        QApplication::processEvents();
        kept = window.geometry();
        window.findChild<QAction*>("acQuit")->trigger();
        EXPECT_FALSE(window.isVisible());
    }
    TfrmMain again(Broker);
    again.show();
    QApplication::processEvents();
    EXPECT_EQ(again.size(), kept.size());
}

TEST_F(MainWindowTest, AboutShowsTheVersion)
{
    TfrmMain window(Broker);
    window.show();
    QString shown;
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->text();
            box->accept();
        }
    });
    window.findChild<QAction*>("acAbout")->trigger();
    EXPECT_TRUE(shown.contains("Version")) << shown.toStdString();
}

TEST_F(MainWindowTest, FileMenuHoldsTheReportCommandsAndTheStatusBarThePage)
{
    TfrmMain window(Broker);
    window.show();
    auto* file = window.findChild<QMenu*>("mnuFile");
    ASSERT_NE(file, nullptr);
    QStringList texts;
    for (const QAction* a : file->actions())
        texts << (a->isSeparator() ? QString("-") : a->text());
    EXPECT_EQ(texts, QStringList({"Print Report", "Print Pre&view...", "Save as &PDF...",
                                  "Export To Excel", "-", "&Reconnect", "-", "&Quit"}));
    auto* control = qobject_cast<TmqWomensHealthMRX*>(window.Control());
    for (QAction* a : control->FileActions())
        EXPECT_FALSE(a->isEnabled()); // nothing selected yet
    auto* list = window.findChild<TmqListBox*>("lbReportTypes");
    list->SetItemIndex(1);
    control->lbReportTypesClick();
    for (QAction* a : control->FileActions())
        EXPECT_TRUE(a->isEnabled());
    EXPECT_EQ(window.findChild<QLabel*>("lblPage")->text(), "Line 1 of 1");
}
