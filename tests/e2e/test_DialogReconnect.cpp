// The connection lost while a dialog that pages server lists is open, and taken up again with
// Reconnect from the box that tells of the loss: each dialog's lists come again from the new
// connection, changes made on the server meanwhile included, and go on paging.

#include "E2eCriteria.h"
#include "mqClickPanel.h"
#include "mqComboBox.h"
#include "mqFMComponents.h"
#include "mqSelectDlg.h"

#include <QAction>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QTabWidget>

namespace {

constexpr int kProceduresByCommunity = 2;
constexpr int kSnapshotComparison = 4;
constexpr int kGeneralRetrieval = 6;
// The last of the seeded 125 communities.
const QString kLastCommunity = QStringLiteral("YELLOW PINE");
// A community added while the server is down; it sorts before every seeded one.
const QString kAddedCommunity = QStringLiteral("AAA NEW SETTLEMENT");
const QString kAddCommunity =
    QStringLiteral("set ^ZEMO(9999999.05,900,0)=\"AAA NEW SETTLEMENT^C900\","
                   "^ZEMO(9999999.05,\"B\",\"AAA NEW SETTLEMENT\",900)=\"\"");
// A snapshot added while the server is down: a copy of the first.
const QString kAddSnapshot =
    QStringLiteral("merge ^ZEMO(9002086.71,900)=^ZEMO(9002086.71,1) "
                   "set ^ZEMO(9002086.71,\"B\",$piece(^ZEMO(9002086.71,1,0),\"^\"),900)=\"\"");
const QString kRemoveAdded = QStringLiteral(
    "kill ^ZEMO(9999999.05,900),^ZEMO(9999999.05,\"B\",\"AAA NEW SETTLEMENT\",900)\n"
    "kill ^ZEMO(9002086.71,900),^ZEMO(9002086.71,\"B\",$piece(^ZEMO(9002086.71,1,0),\"^\"),900)");

class E2eDialogReconnectTest : public E2eSuite<1000>
{
protected:
    void SetUp() override
    {
        E2eSuite::SetUp();
        mqHost().Session = &Counting;
        Viewer = std::make_unique<TViewer>(Broker);
        Viewer->Window->SetReconnector(
            [this](QWidget*, QString* error) {
                ++Reconnects;
                if (!Server->Local.Connect(Broker, error))
                    return false;
                QString ignored;
                Broker.Login({}, {}, {}, &ignored);
                return true;
            },
            false);
    }

    void TearDown() override
    {
        Viewer.reset();
        Server->Local.Stop();
        Server->Direct(kRemoveAdded);
        QString error;
        EXPECT_TRUE(Server->Start(&error)) << error.toStdString();
        E2eSuite::TearDown();
    }

    // The server stops, change is made on its database meanwhile, and it starts again; when
    // the viewer hears of the loss, Reconnect is taken in the box that tells of it.
    void LoseAndReconnect(const QString& change)
    {
        const int before = Reconnects;
        Messages.QueueAnswer(true);
        Server->Local.Stop();
        if (!change.isEmpty())
            Server->Direct(change);
        QString error;
        ASSERT_TRUE(Server->Start(&error)) << error.toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return Reconnects > before; }, 30000));
        QApplication::processEvents();
        const QStringList offers = Messages.TextsOf(FakeMessages::TKind::YesNo);
        ASSERT_FALSE(offers.isEmpty());
        EXPECT_TRUE(offers.last().contains(QStringLiteral("Reconnect")))
            << offers.last().toStdString();
    }

    // The selection dialog's combo box lists communities, reaches both ends of the file, the
    // community added meanwhile first, and finds what is typed.
    static void ExpectPaging(TmqComboBox* combo)
    {
        EXPECT_GE(combo->Count(), 30);
        combo->ListView()->setFocus();
        QTest::keyClick(combo->ListView(), Qt::Key_End);
        EXPECT_EQ(combo->GetItemText(combo->GetItemIndex()), kLastCommunity);
        QTest::keyClick(combo->ListView(), Qt::Key_Home);
        EXPECT_EQ(combo->GetItemText(combo->GetItemIndex()), kAddedCommunity);
        combo->EditBox()->clear();
        QTest::keyClicks(combo->EditBox(), QStringLiteral("CEDAR"));
        EXPECT_EQ(combo->GetItemText(combo->GetItemIndex()), QStringLiteral("CEDAR FLATS"));
    }

    int Reconnects = 0;
    TCountingSession Counting{Broker};
    std::unique_ptr<TViewer> Viewer;
};

} // namespace

// An open selection dialog scrolled while the connection is gone: the page it asks for fails
// (the box offers Reconnect) and the list stops at what it had. Once reconnected, the window
// of communities is fetched again around the current entry, which stays current, scrolling
// fetches further pages, the community added meanwhile is listed, and End reaches the last
// of the 125 communities in one step.
TEST_F(E2eDialogReconnectTest, OpenSelectionDialogReloads)
{
    QString current;
    QString afterReconnect;
    QTimer::singleShot(0, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        auto* combo = In<TmqComboBox>(dialog, "mqComboBox2");
        QApplication::processEvents();
        combo->SetItemIndex(combo->Count() - 1); // the second page
        combo->SetItemIndex(40);
        current = combo->Line(40);
        Messages.QueueAnswer(true);
        Server->Local.Stop();
        Server->Direct(kAddCommunity);
        QString error;
        ASSERT_TRUE(Server->Start(&error)) << error.toStdString();
        QScrollBar* bar = combo->ListView()->verticalScrollBar();
        bar->setValue(bar->maximum());
        ASSERT_TRUE(QTest::qWaitFor([&] { return Reconnects > 0; }, 30000));
        QApplication::processEvents();
        afterReconnect = combo->Line(combo->GetItemIndex());
        EXPECT_TRUE(combo->MoreAfter());
        const int loaded = combo->Count();
        for (int k = 0; k < 3; ++k) {
            bar->setValue(bar->maximum());
            QApplication::processEvents();
        }
        EXPECT_GT(combo->Count(), loaded);
        ExpectPaging(combo);
        In<QPushButton>(dialog, "btnCancel")->click();
    });
    QStringList chosen{"ALL^All Communities"};
    ExecuteSelectDlg(QStringLiteral("ZEMOWHRP SRCLIST^9999999.05"),
                     QStringLiteral("All Communities"),
                     QStringLiteral("Community Selection Dialog"), chosen);
    EXPECT_FALSE(current.isEmpty());
    EXPECT_EQ(afterReconnect, current);
    EXPECT_EQ(Reconnects, 1);
    EXPECT_TRUE(ErrorBoxes().isEmpty()) << ErrorBoxes().join(u'\n').toStdString();
}

// The path a user met: the connection goes while the criteria dialog is open, and the
// selection dialog opened next finds it gone (its first page fails, the box offers
// Reconnect). Once reconnected, the dialog lists the communities and finds what is typed.
TEST_F(E2eDialogReconnectTest, SelectionDialogOpenedAfterTheLossFillsOnceReconnected)
{
    Viewer->Select(Viewer->LineOf(kProceduresByCommunity));
    int listed = 0;
    DefineCriteria(*Viewer, [&](TfrmReportCriteria* dialog, QWidget* panel) {
        Messages.QueueAnswer(true);
        Server->Local.Stop();
        Server->Direct(kAddCommunity);
        QString error;
        ASSERT_TRUE(Server->Start(&error)) << error.toStdString();
        WhenModal([&](QWidget* select) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return Reconnects > 0; }, 30000));
            QApplication::processEvents();
            auto* combo = In<TmqComboBox>(select, "mqComboBox2");
            listed = combo->Count();
            EXPECT_TRUE(combo->MoreAfter());
            ExpectPaging(combo);
            In<QPushButton>(select, "btnCancel")->click();
        });
        In<QTabWidget>(panel, "PageControl")->setCurrentWidget(In<QWidget>(panel, "tsCommunities"));
        QTest::mouseClick(In<TmqClickPanel>(panel, "pnlComm"), Qt::LeftButton);
        In<QPushButton>(dialog, "btnCancel")->click();
    });
    EXPECT_GE(listed, 30);
    EXPECT_EQ(Reconnects, 1);
}

// The snapshot panel's list of snapshots and the builder's list of saved definitions are
// filled again, with the chosen entry kept.
TEST_F(E2eDialogReconnectTest, SnapshotAndDefinitionListsReload)
{
    Viewer->Select(Viewer->LineOf(kSnapshotComparison));
    DefineCriteria(*Viewer, [&](TfrmReportCriteria* dialog, QWidget* panel) {
        auto* snapshots = In<TFMComboBox>(panel, "cbFMSnapShots");
        const int before = snapshots->count();
        ASSERT_GT(before, 1);
        snapshots->setCurrentIndex(1);
        const QString chosen = snapshots->CurrentIEN();
        LoseAndReconnect(kAddSnapshot);
        EXPECT_EQ(snapshots->count(), before + 1);
        EXPECT_EQ(snapshots->CurrentIEN(), chosen);
        In<QPushButton>(dialog, "btnCancel")->click();
    });

    Viewer->Select(Viewer->LineOf(kGeneralRetrieval));
    DefineCriteria(*Viewer, [&](TfrmReportCriteria* dialog, QWidget* panel) {
        In<TFMRadioGroup>(panel, "rgReportDef")->SelectByCode(QStringLiteral("U"));
        auto* box = In<TFMComboBox>(panel, "cbExRepDef");
        ASSERT_GT(box->count(), 0);
        box->setCurrentIndex(0);
        const QString chosen = box->CurrentIEN();
        const int count = box->count();
        const int listings = Counting.CountOf(kRpcFmlister);
        LoseAndReconnect(QString());
        EXPECT_GT(Counting.CountOf(kRpcFmlister), listings);
        EXPECT_EQ(box->count(), count);
        EXPECT_EQ(box->CurrentIEN(), chosen);
        In<QPushButton>(dialog, "btnCancel")->click();
    });
    EXPECT_EQ(Reconnects, 2);
    EXPECT_TRUE(ErrorBoxes().isEmpty()) << ErrorBoxes().join(u'\n').toStdString();
}
