// Progress of report jobs in the viewer: the estimate and its texts, and the status bar's job
// view and the report type list's running mark driven by a scripted server's notifications.

#include "BrokerSession.h"
#include "HostFixture.h"
#include "JobProgress.h"
#include "ScriptServer.h"
#include "frmMain.h"

#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QTest>
#include <QToolButton>

#include "mqWHealthMR1.h"
#include "mqWHealthMR_TLB.h"

namespace {

using namespace std::chrono_literals;
using TClock = TJobProgress::TClock;
using wire::json;

TEST(TJobProgressTest, TheEstimateWaitsUntilSteadyAndTheTextsShowIt)
{
    // A fixed time point stands in for the clock; every call gets its time as an argument, so the
    // test runs without sleeping and the estimates are exact.
    const TClock::time_point t0{};
    TJobProgress p;
    EXPECT_EQ(ProgressText(p, t0), "");
    p.Update(1000, 10000, t0);
    EXPECT_EQ(p.Percent(), 10);
    EXPECT_EQ(ProgressText(p, t0), "10%") << "no estimate from one progress";
    p.Update(2000, 10000, t0 + 1s);
    p.Update(3000, 10000, t0 + 1500ms);
    // Only 1.5 s have passed since the first update, so three updates alone are not enough for an
    // estimate.
    EXPECT_FALSE(p.Left(t0 + 1500ms)) << "nor before two seconds";
    p.Update(5000, 10000, t0 + 2s);
    // 4000 in 2 s: 5000 more take 2.5 s; half a second since the last.
    ASSERT_TRUE(p.Left(t0 + 2500ms));
    EXPECT_EQ(p.Left(t0 + 2500ms)->count(), 2);
    // Asked at the moment of the last update, nothing is subtracted: the 2.5 s left show as 0:03,
    // not 0:02.
    EXPECT_EQ(ProgressText(p, t0 + 2s), "50%, 0:03 left");
    // The line fills the width of 40 exactly: 24 for the bar with its brackets, 5 for the percent
    // and 11 for the time, each with two leading spaces. Half of the 22 cells are filled.
    EXPECT_EQ(ProgressBarLine(p, t0 + 2s, 40), "[###########...........]  50%  0:03 left");
    EXPECT_EQ(ProgressBarLine(p, t0 + 2s, 12).size(), 12);
    // A new total (another walk of the report) measures the rate again.
    p.Update(100, 400, t0 + 3s);
    // The earlier samples counted towards 10000, so they must not feed a rate for a total of 400.
    EXPECT_FALSE(p.Left(t0 + 3s));
    EXPECT_EQ(p.Percent(), 25);
    // Without a total: the units done, no bar.
    TJobProgress busy;
    // A total of -1 means unknown, and Percent answers -1 in turn. Ten seconds later there is
    // still no time left to show.
    busy.Update(12500, -1, t0);
    EXPECT_EQ(busy.Percent(), -1);
    EXPECT_EQ(ProgressText(busy, t0 + 10s), "12,500 done");
    EXPECT_EQ(ProgressBarLine(busy, t0 + 10s, 80), "12,500 done");
}

TEST(TJobProgressTest, DurationsReadAsClockTimes)
{
    // 3723 is 3600 + 2 * 60 + 3, so hours appear only when needed and minutes are then padded. A
    // negative duration reads as zero.
    const std::pair<long long, const char*> cases[] = {
        {0, "0:00"}, {42, "0:42"}, {725, "12:05"}, {3723, "1:02:03"}, {-5, "0:00"}};
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(DurationText(std::chrono::seconds(seconds)), text) << seconds;
}

const QStringList kReportTypes = {"1^Procedure Statistics by Age Group^^^0^frCriteria1",
                                  "7^Case Manager Workload^^^0^noCriteria"};

class JobViewTest : public HostFixture
{
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        // Every start is answered with handle 1 and nothing more, so a job keeps running until the
        // test itself completes it. The handler is in place before ConnectLocal so that a login
        // finds its reply.
        Server.SetHandler([](TScriptServer& s, const wire::TMessage& m) {
            if (m.Method == wire::kLogin)
                s.Reply(m.Id, wire::EncodeLoginResult({1, "USER,TEST", {}}));
            else if (m.Method == wire::kStart)
                s.Reply(m.Id, wire::EncodeHandle(1));
            else if (m.Method == wire::kCancel)
                s.Reply(m.Id, json::object());
            else if (m.Params.value("rpc", "") == "ZEMOWHRP LISTRPTS")
                s.Reply(m.Id, json{{"lines", {kReportTypes[0].toStdString(),
                                              kReportTypes[1].toStdString()}}});
            else
                s.Reply(m.Id, json{{"lines", json::array()}});
        });
        QString error;
        ASSERT_TRUE(Broker.ConnectLocal(Server.SocketPath(), &error)) << error.toStdString();
        mqHost().Session = &Broker;
    }
    void Progress(const json& params)
    {
        Server.Send(wire::MakeNotification(wire::kProgress, params));
    }

    // Members are destroyed in reverse order, so the session goes before the server it is
    // connected to.
    TScriptServer Server;
    TBrokerSession Broker;
};

TEST_F(JobViewTest, TheBarShowsThePercentOrTheUnitsDoneAndCancelStaysBesideIt)
{
    TfrmMain window(Broker);
    window.show();
    auto* reports = dynamic_cast<ImqWomensHealthMRXReports*>(window.Control());
    ASSERT_NE(reports, nullptr);
    reports->SelectReportType(1);
    ASSERT_EQ(reports->RetrieveReport(1), 1);
    auto* bar = window.findChild<QProgressBar*>("pbJobs");
    auto* label = window.findChild<QLabel*>("lblJobs");
    auto* cancel = window.findChild<QToolButton*>("btnCancelJob");
    auto* list = window.findChild<QListWidget*>("lbReportTypes");
    ASSERT_TRUE(bar && label && cancel && list);
    // Notifications arrive through the event loop, so each step waits for a visible change before
    // checking the rest.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->isVisible(); }));
    EXPECT_EQ(bar->maximum(), 0) << "busy before any progress";

    Progress({{"handle", 1}, {"done", 250}, {"total", 1000}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() == 100; }));
    EXPECT_EQ(bar->value(), 25);
    EXPECT_TRUE(label->text().endsWith("25%")) << label->text().toStdString();
    EXPECT_TRUE(cancel->isEnabled());
    EXPECT_EQ(list->item(1)->toolTip(), "Retrieving: 25% done");
    EXPECT_FALSE(list->item(1)->icon().isNull());
    EXPECT_EQ(bar->parentWidget()->toolTip(), "Case Manager Workload: 25%");

    // Without a total the bar falls back from 0..100 to a maximum of 0, which Qt draws as a busy
    // indicator.
    Progress({{"handle", 1}, {"done", 1200}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() == 0; }));
    EXPECT_TRUE(label->text().endsWith("1,200 done")) << label->text().toStdString();

    Server.Complete(1, {"the report"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bar->isVisible(); }));
    EXPECT_TRUE(list->item(1)->toolTip().isEmpty());
}

} // namespace
