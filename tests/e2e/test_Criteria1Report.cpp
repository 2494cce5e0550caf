// A report of the procedures and communities panel, its criteria defined through the criteria
// dialog and the selection dialog of the running application, checked against counts taken
// from the database itself.

#include "E2eCriteria.h"
#include "mqClickPanel.h"
#include "mqComboBox.h"
#include "mqDateBox.h"
#include "mqFMDate.h"
#include "mqWHealthMR2.h"
#include "mqfrCriteria1.h"
#include "mqfrReportTypeDesc.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

namespace {

constexpr int kProceduresByCommunity = 2;
const QString kCommunity = QStringLiteral("CEDAR FLATS");
const QString kAgeRefused = QStringLiteral("A valid Age Range was not entered.");
// Community 15 is renamed to a name with a comma, double quotes and a letter beyond ASCII.
const QString kOddName = QString::fromUtf8("OWL CREEK, \"UPPER\" \xC3\x89TANG");

// The first number of the line that starts with label (leading blanks ignored), after the
// line heading, when given; -1 when there is none.
int NumberAfter(const QStringList& report, const QString& label, const QString& heading = {})
{
    qsizetype from = 0;
    if (!heading.isEmpty()) {
        from = report.indexOf(heading);
        if (from < 0)
            return -1;
    }
    for (qsizetype i = from; i < report.size(); ++i) {
        const QString line = report[i].trimmed();
        if (line.startsWith(label)) {
            const QString rest = line.mid(label.size()).trimmed();
            bool ok = false;
            const int n = rest.section(u' ', 0, 0).toInt(&ok);
            return ok ? n : -1;
        }
    }
    return -1;
}

class E2eCriteria1Test : public E2eSuite<1000>
{
protected:
    static void SetUpTestSuite()
    {
        QString m = kOddName;
        Prepare = QStringLiteral("set n=\"%1\",o=$piece(^ZEMO(9999999.05,15,0),\"^\")\n"
                                 "kill ^ZEMO(9999999.05,\"B\",o,15) set $piece(^ZEMO(9999999.05,"
                                 "15,0),\"^\")=n,^ZEMO(9999999.05,\"B\",n,15)=\"\"")
                      .arg(m.replace(u'"', QStringLiteral("\"\"")));
        E2eSuite::SetUpTestSuite();
    }

    void SetUp() override
    {
        E2eSuite::SetUp();
        mqHost().Session = &Counting;
    }

    // Procedures dated from begin to end, of patients of the community (every one when 0),
    // counted in M straight from the procedure file.
    int CountProcedures(const QDate& begin, const QDate& end, int community = 0) const
    {
        const QString out = Server->Direct(
            QStringLiteral(
                "set b=%1,e=%2,c=%3,n=0,i=0\n"
                "for  set i=$order(^ZEMO(9002086.1,i)) quit:'i  set r=^(i,0),d=$piece("
                "r,\"^\",3) if d'<b,d'>e,'c!($piece(^ZEMO(2,+r,0),\"^\",5)=c) set n=n+1\n"
                "write \"count=\",n,!")
                .arg(DateToFMDateStr(begin), DateToFMDateStr(end))
                .arg(community));
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("count=(\\d+)")).match(out);
        EXPECT_TRUE(m.hasMatch()) << out.toStdString();
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }

    TCountingSession Counting{Broker};
};

} // namespace

// The dialog opens with the description, the last year and the two ALL lines; a narrowed range
// and one community chosen in the selection dialog go into the report, whose numbers follow
// the data, as do those of the unrestricted report.
TEST_F(E2eCriteria1Test, NarrowedRangeAndOneCommunityReachTheReport)
{
    TViewer viewer(Broker);
    const int line = viewer.LineOf(kProceduresByCommunity);
    ASSERT_GE(line, 0);
    viewer.Select(line);
    ASSERT_TRUE(viewer.Button("btnDCriteria")->isEnabled());
    EXPECT_FALSE(viewer.Button("btnRetrieve")->isEnabled());

    const QDate today = QDate::currentDate();
    const QStringList description =
        Server->Call(QStringLiteral("ZEMOWHRP LISTRPDS"), {QStringLiteral("int:2")});

    // First the defaults, as the dialog offers them.
    DefineCriteria(viewer, [&](TfrmReportCriteria* dialog, QWidget* panel) {
        EXPECT_EQ(dialog->findChild<TfrReportTypeDesc*>()->memRTypeDesc()->toPlainText(),
                  description.join(u'\n'));
        EXPECT_EQ(In<QLabel>(panel, "pnlDateRange")->text(),
                  DefaultDateFormat(DateToFMDate(today.addDays(-365))) + QStringLiteral(" to ") +
                      DefaultDateFormat(DateToFMDate(today)));
        EXPECT_EQ(In<TmqListBox>(panel, "lbProcedures")->Items().Lines(),
                  QStringList{"ALL^All Procedures"});
        EXPECT_EQ(In<TmqListBox>(panel, "lbCommunities")->Items().Lines(),
                  QStringList{"ALL^All Communities"});
        In<QPushButton>(dialog, "btnOK")->click();
    });
    EXPECT_EQ(viewer.Pane()->Lines(),
              QStringList{"New criteria has been defined but report not yet retrieved."});
    ASSERT_TRUE(viewer.Button("btnRetrieve")->isEnabled());
    const QStringList unrestricted = Retrieve(viewer, line);
    EXPECT_TRUE(unrestricted.contains(QStringLiteral("Procedure dates: ") +
                                      ReportDate(today.addDays(-365)) + QStringLiteral(" to ") +
                                      ReportDate(today)))
        << unrestricted.join(u'\n').toStdString();
    EXPECT_TRUE(unrestricted.contains(QStringLiteral("Communities: All Communities")));

    // Then 300 to 100 days ago and one community.
    const QDate begin = today.addDays(-300);
    const QDate end = today.addDays(-100);
    QStringList pageShown;
    DefineCriteria(viewer, [&](TfrmReportCriteria* dialog, QWidget* panel) {
        EXPECT_EQ(In<TmqListBox>(panel, "lbCommunities")->Items().Lines(),
                  QStringList{"ALL^All Communities"})
            << "restored from the stored criteria";
        WhenModal([](QWidget* range) {
            for (const char* name : {"dbStart", "dbStop"}) {
                TmqDateBox* box = In<TmqDateBox>(range, name);
                box->clear();
                QTest::keyClicks(box, QString::fromLatin1(name) == QStringLiteral("dbStart")
                                          ? QStringLiteral("T-300")
                                          : QStringLiteral("T-100"));
            }
            In<QPushButton>(range, "btnOK")->click();
        });
        In<QPushButton>(panel, "btnDateRange")->click();
        EXPECT_EQ(In<QLabel>(panel, "pnlDateRange")->text(),
                  DefaultDateFormat(DateToFMDate(begin)) + QStringLiteral(" to ") +
                      DefaultDateFormat(DateToFMDate(end)));

        WhenModal([&](QWidget* select) {
            EXPECT_EQ(select->windowTitle(), QStringLiteral("Community Selection Dialog"));
            auto* combo = In<TmqComboBox>(select, "mqComboBox2");
            pageShown = combo->Items();
            for (int i = 0; i < combo->Count(); ++i)
                if (combo->GetDisplayText(i) == kCommunity)
                    combo->SetItemIndex(i);
            In<QPushButton>(select, "btnAddSel")->click();
            In<QPushButton>(select, "btnOK")->click();
        });
        auto* pages = In<QTabWidget>(panel, "PageControl");
        pages->setCurrentWidget(In<QWidget>(panel, "tsCommunities"));
        QTest::mouseClick(In<TmqClickPanel>(panel, "pnlComm"), Qt::LeftButton);
        In<QPushButton>(dialog, "btnOK")->click();
    });

    // The selection dialog paged through the server's communities.
    const QStringList communities =
        Server->Call(QStringLiteral("ZEMOWHRP SRCLIST"),
                     {QStringLiteral("txt:9999999.05"), QStringLiteral("txt:"),
                      QStringLiteral("int:1"), QStringLiteral("int:30")});
    EXPECT_EQ(pageShown, communities);
    ASSERT_GE(Counting.CountOf(kRpcSrclist), 1);
    EXPECT_EQ(
        Counting.Params[kRpcSrclist][0],
        (TParamList{TParam::Txt("9999999.05"), TParam::Txt(""), TParam::Int(1), TParam::Int(30)}));
    const QString chosen = communities.filter(QStringLiteral("^") + kCommunity).value(0);
    ASSERT_FALSE(chosen.isEmpty());
    const int communityIen = chosen.section(u'^', 0, 0).toInt();

    // The criteria are stored, and the report follows them.
    const QString stored = viewer.Control->Record(line)->CriteriaText;
    EXPECT_TRUE(stored.contains(QStringLiteral("[lbCommunities^L^BWCC]\r\n") + chosen +
                                QStringLiteral("\r\n")))
        << stored.toStdString();
    EXPECT_TRUE(stored.contains(DateToFMDateStr(begin) + u'^' + DateToFMDateStr(end)));
    const QStringList restricted = Retrieve(viewer, line);
    EXPECT_TRUE(restricted.contains(QStringLiteral("Procedure dates: ") + ReportDate(begin) +
                                    QStringLiteral(" to ") + ReportDate(end)))
        << restricted.join(u'\n').toStdString();
    EXPECT_TRUE(restricted.contains(QStringLiteral("Communities: ") + kCommunity));
    for (const QString& other : communities)
        if (other != chosen) {
            EXPECT_FALSE(restricted.contains(other.section(u'^', 1, 1))) << other.toStdString();
        }

    const int all = CountProcedures(today.addDays(-365), today);
    const int allHere = CountProcedures(today.addDays(-365), today, communityIen);
    const int narrowedHere = CountProcedures(begin, end, communityIen);
    ASSERT_GT(narrowedHere, 0) << "the seed gives the test nothing to count";
    EXPECT_LT(narrowedHere, allHere);
    EXPECT_LT(allHere, all);
    EXPECT_EQ(NumberAfter(unrestricted, QStringLiteral("TOTAL")), all);
    EXPECT_EQ(NumberAfter(unrestricted, QStringLiteral("Community total"), kCommunity), allHere);
    EXPECT_EQ(NumberAfter(restricted, QStringLiteral("TOTAL")), narrowedHere);
    EXPECT_EQ(NumberAfter(restricted, QStringLiteral("Community total"), kCommunity), narrowedHere);

    // Opened again, the dialog shows the stored choice; Cancel keeps it and the report.
    DefineCriteria(viewer, [&](TfrmReportCriteria* dialog, QWidget* panel) {
        EXPECT_EQ(In<QLabel>(panel, "pnlDateRange")->text(),
                  DefaultDateFormat(DateToFMDate(begin)) + QStringLiteral(" to ") +
                      DefaultDateFormat(DateToFMDate(end)));
        EXPECT_EQ(In<TmqListBox>(panel, "lbCommunities")->Items().Lines(), QStringList{chosen});
        In<QPushButton>(dialog, "btnCancel")->click();
    });
    EXPECT_EQ(viewer.Control->Record(line)->CriteriaText, stored);
    EXPECT_EQ(viewer.Pane()->Lines(), restricted);
    EXPECT_TRUE(ErrorBoxes().isEmpty());
}

// An age range the server refuses keeps the dialog open with the panel's message in the
// dialog's one box; one it
// accepts closes it and reaches the report.
TEST_F(E2eCriteria1Test, AgeRangeIsCheckedByTheServer)
{
    TViewer viewer(Broker);
    const int line = viewer.LineOf(kProceduresByCommunity);
    ASSERT_GE(line, 0);
    viewer.Select(line);
    DefineCriteria(viewer, [&](TfrmReportCriteria* dialog, QWidget* panel) {
        auto* age = In<QCheckBox>(panel, "cbAge");
        QTest::mouseClick(age, Qt::LeftButton, {}, QPoint(8, age->height() / 2)); // the box
        ASSERT_TRUE(age->isChecked());
        auto* ages = In<QLineEdit>(panel, "edAgeRange");
        ASSERT_TRUE(ages->isEnabled());
        QTest::keyClicks(ages, QStringLiteral("30-20"));
        In<QPushButton>(dialog, "btnOK")->click();
        EXPECT_TRUE(dialog->isVisible()) << "a refused range keeps the dialog open";
        // One box: the panel's text, then the dialog's line.
        EXPECT_EQ(Messages.Texts(),
                  QStringList{kAgeRefused + "\r\nThe specified criteria is not valid."});
        EXPECT_EQ(Counting.CountOf(kRpcValagerg), 1);

        Messages.Clear();
        ages->clear();
        QTest::keyClicks(ages, QStringLiteral("15-29,30-44"));
        In<QPushButton>(dialog, "btnOK")->click();
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_TRUE(Messages.Boxes().empty());
    });
    EXPECT_TRUE(viewer.Control->Record(line)->CriteriaText.contains(
        QStringLiteral("[edAgeRange^E^BWAGRG]\r\n15-29,30-44\r\n")));
    const QStringList report = Retrieve(viewer, line);
    EXPECT_TRUE(report.contains(QStringLiteral("Age groups: 15-29,30-44")))
        << report.join(u'\n').toStdString();
    EXPECT_TRUE(ErrorBoxes().isEmpty());
}

// The application offers the panel without anyone registering it: the control it embeds fills
// the table of panels when it is created (run on its own, nothing else has made a control in
// this process), and the panel's report arrives.
TEST_F(E2eCriteria1Test, TheApplicationOffersThePanel)
{
    Broker.Disconnect();
    QStringList boxes;
    QStringList report;
    const int code = RunApplication(
        *Server,
        [&](TfrmMain& window) {
            TViewer viewer(window);
            const int line = viewer.LineOf(kProceduresByCommunity);
            ASSERT_GE(line, 0);
            viewer.Select(line);
            DefineCriteria(viewer, [](TfrmReportCriteria* dialog, QWidget* panel) {
                EXPECT_NE(qobject_cast<TfrCriteria1*>(panel), nullptr);
                EXPECT_TRUE(In<QPushButton>(dialog, "btnOK")->isEnabled());
                In<QPushButton>(dialog, "btnOK")->click();
            });
            report = Retrieve(viewer, line);
        },
        &boxes);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'\n').toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("Communities: All Communities")))
        << report.join(u'\n').toStdString();
}

// A name with a comma, quotes and a letter beyond ASCII, typed into the selection dialog and
// added with Enter, comes back in the report exactly as the server wrote it.
TEST_F(E2eCriteria1Test, CommunityNameSurvivesTheWholeWay)
{
    TViewer viewer(Broker);
    const int line = viewer.LineOf(kProceduresByCommunity);
    ASSERT_GE(line, 0);
    viewer.Select(line);
    DefineCriteria(viewer, [&](TfrmReportCriteria* dialog, QWidget* panel) {
        WhenModal([&](QWidget* select) {
            auto* combo = In<TmqComboBox>(select, "mqComboBox2");
            QTest::keyClicks(combo->EditBox(), QStringLiteral("OWL"));
            EXPECT_EQ(combo->GetText(), kOddName);
            QTest::keyClick(combo->EditBox(), Qt::Key_Return);
            EXPECT_EQ(In<TmqListBox>(select, "mqListBox1")->Items().Lines(),
                      QStringList{QStringLiteral("15^") + kOddName});
            In<QPushButton>(select, "btnOK")->click();
        });
        In<QTabWidget>(panel, "PageControl")->setCurrentIndex(1);
        QTest::mouseClick(In<TmqClickPanel>(panel, "pnlComm"), Qt::LeftButton);
        In<QPushButton>(dialog, "btnOK")->click();
    });
    const QStringList report = Retrieve(viewer, line);
    EXPECT_TRUE(report.contains(QStringLiteral("Communities: ") + kOddName))
        << report.join(u'\n').toStdString();
    EXPECT_TRUE(report.contains(kOddName)) << "the community's heading";
}

// "Unlimited Page Length" goes with the request: the report then has no page breaks.
TEST_F(E2eCriteria1Test, UnlimitedPageLengthReachesTheServer)
{
    TViewer viewer(Broker);
    const int line = viewer.LineOf(kProceduresByCommunity);
    ASSERT_GE(line, 0);
    viewer.Select(line);
    DefineCriteria(viewer, [](TfrmReportCriteria* dialog, QWidget*) {
        In<QPushButton>(dialog, "btnOK")->click();
    });
    const QString pageBreak = QStringLiteral("**PAGE BREAK**");
    const QStringList paged = Retrieve(viewer, line);
    EXPECT_TRUE(paged.contains(pageBreak)) << "the report is too short to show the flag";
    auto* unlimited = viewer.Child<QCheckBox>("ckbPageLength");
    QTest::mouseClick(unlimited, Qt::LeftButton, {}, QPoint(8, unlimited->height() / 2));
    ASSERT_TRUE(unlimited->isChecked());
    const QStringList whole = Retrieve(viewer, line);
    EXPECT_FALSE(whole.contains(pageBreak));
    // The same rows, only without the pages' breaks and repeated headings.
    for (const QString& row : WithoutRunDate(whole))
        EXPECT_TRUE(paged.contains(row)) << row.toStdString();
}

// A report that finishes while its own type's criteria dialog is open is delivered there: at
// OK the job has ended, so nothing is asked about it and the new criteria are stored.
TEST_F(E2eCriteria1Test, ReportArrivingWhileItsCriteriaDialogIsOpenIsSeenAtOK)
{
    TViewer viewer(Broker);
    const int line = viewer.LineOf(kProceduresByCommunity);
    ASSERT_GE(line, 0);
    viewer.Select(line);
    DefineCriteria(viewer, [&](TfrmReportCriteria* dialog, QWidget*) {
        In<QPushButton>(dialog, "btnOK")->click();
    });
    QTest::mouseClick(viewer.Button("btnRetrieve"), Qt::LeftButton);
    ASSERT_EQ(viewer.Control->Record(line)->Flags, rfPending);
    bool arrivedInside = false;
    DefineCriteria(viewer, [&](TfrmReportCriteria* dialog, QWidget*) {
        arrivedInside = viewer.WaitForReport(line);
        In<QPushButton>(dialog, "btnOK")->click();
    });
    EXPECT_TRUE(arrivedInside);
    EXPECT_TRUE(Messages.TextsOf(FakeMessages::TKind::YesNo).isEmpty())
        << "asked about a job that had ended";
    EXPECT_EQ(viewer.Control->Record(line)->Flags, rfIdle);
    EXPECT_EQ(viewer.Pane()->Lines(),
              QStringList{"New criteria has been defined but report not yet retrieved."});
}

namespace {

// Criteria saved in the window for one report type, loaded while another is selected: the
// window asks whether to switch; Yes selects the saved type with those criteria and its
// report arrives from the server; No leaves both types as they were.
TEST_F(E2eCriteria1Test, CriteriaSavedForOneTypeLoadOnAnotherOnlyByChoice)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("ages.criteria"));
    TViewer viewer(Broker);
    viewer.Window->SetCriteriaFileRunner([&](bool) { return file; });
    const int line = viewer.LineOf(kProceduresByCommunity);
    const int needs = viewer.LineOf(5);
    ASSERT_TRUE(line >= 0 && needs >= 0);
    viewer.Select(line);
    DefineCriteria(viewer, [&](TfrmReportCriteria* dialog, QWidget* panel) {
        In<QCheckBox>(panel, "cbAge")->setChecked(true);
        In<QLineEdit>(panel, "edAgeRange")->setText(QStringLiteral("15-29,30-44"));
        In<QPushButton>(dialog, "btnOK")->click();
    });
    const QString criteria = viewer.Control->Record(line)->CriteriaText;
    ASSERT_TRUE(criteria.contains(QStringLiteral("15-29,30-44")));
    viewer.Window->acSaveCriteriaExecute();

    TViewer other(Broker);
    other.Window->SetCriteriaFileRunner([&](bool) { return file; });
    other.Select(needs);
    Messages.QueueAnswer(false);
    other.Window->acLoadCriteriaExecute();
    ASSERT_EQ(Messages.TextsOf(FakeMessages::TKind::YesNo).size(), 1);
    EXPECT_TRUE(other.Control->Record(needs)->CriteriaText.isEmpty());
    EXPECT_TRUE(other.Control->Record(line)->CriteriaText.isEmpty());
    EXPECT_EQ(other.List()->ItemIndex(), needs);

    Messages.QueueAnswer(true);
    other.Window->acLoadCriteriaExecute();
    EXPECT_EQ(other.List()->ItemIndex(), line);
    EXPECT_EQ(other.Control->Record(line)->CriteriaText, criteria);
    EXPECT_TRUE(other.Control->Record(needs)->CriteriaText.isEmpty());
    const QStringList report = Retrieve(other, line);
    EXPECT_TRUE(report.contains(QStringLiteral("Age groups: 15-29,30-44")))
        << report.join(u'\n').toStdString();
    EXPECT_TRUE(ErrorBoxes().isEmpty());
}

} // namespace
