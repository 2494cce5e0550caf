// Reports of the snapshot panels and the treatment needs panel, their criteria defined in the
// running application's dialogs, checked against counts taken from the database itself; the
// dialogs opened again show every choice as it was made.

#include "E2eCriteria.h"
#include "mqClickPanel.h"
#include "mqComboBox.h"
#include "mqDateBox.h"
#include "mqFMComponents.h"
#include "mqFMDate.h"

#include <QCheckBox>
#include <QListView>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabWidget>

namespace {

// Numbers the server gives the report types; the tests turn them into list lines with LineOf and
// stop if that comes back negative.
constexpr int kRegisterSnapshot = 3;
constexpr int kSnapshotComparison = 4;
constexpr int kPastDueNeeds = 5;
// Snapshots in the database before a test saves one. The first test expects its own to become
// entry 8 + 1 = 9, so another snapshot saved earlier in the same database would break that check.
constexpr int kSeededSnapshots = 8;

// The helpers here work out the expected figures with M commands run on the database itself, so a
// report is compared with the data and not with another result of the report code.
class E2eSnapshotAndNeedsTest : public E2eSuite<1000>
{
protected:
    void SetUp() override
    {
        // The base set-up runs first, and the counting session is then put in as the host's
        // session. The paging test reads its number of selection list requests from it.
        E2eSuite::SetUp();
        mqHost().Session = &Counting;
    }

    // Runs M commands that write "key=a^b^...": the numbers a, b, ...
    QList<int> Numbers(const QString& commands, const QString& key) const
    {
        const QString out = Server->Direct(commands);
        // Output holding "reg=1200^35^80^410^62" gives 1200, 35, 80, 410, 62. Without a match the
        // check fails but the code runs on: splitting the empty capture yields one empty string,
        // so the caller gets a list holding a single 0. That is why the tests assert the list's
        // size before using an index.
        const QRegularExpressionMatch m =
            QRegularExpression(key + QStringLiteral("=([0-9^]+)")).match(out);
        EXPECT_TRUE(m.hasMatch()) << out.toStdString();
        QList<int> numbers;
        for (const QString& n : m.captured(1).split(u'^'))
            numbers << n.toInt();
        return numbers;
    }

    // The register as of today, walking every patient and procedure: patients, pregnant,
    // abnormal history, open needs, needs past due.
    QList<int> RegisterCounts() const
    {
        // Both loops start at 0 and stop at the first subscript that is not a nonzero number,
        // which leaves out the header node and lettered cross references. The short form ^(i,0)
        // reads the node under the global last named by $order, so no other global reference may
        // come between them. A need is past due only if it is open, has a due date and that date
        // is before today; one due today is not counted.
        return Numbers(
            QStringLiteral(
                "set t=$$TODAY^ZEMOWHRU(),(p,g,h,o,l)=0,i=0\n"
                "for  set i=$order(^ZEMO(2,i)) quit:'i  set x=^(i,0),p=p+1,g=g+$piece(x,\"^\",7),"
                "h=h+$piece(x,\"^\",8)\n"
                "set i=0 for  set i=$order(^ZEMO(9002086.1,i)) quit:'i  set x=^(i,0) if "
                "$piece(x,\"^\",7)=\"O\" set o=o+1 if $piece(x,\"^\",6)'=\"\",$piece(x,\"^\",6)<t "
                "set l=l+1\n"
                "write \"reg=\",p,\"^\",g,\"^\",h,\"^\",o,\"^\",l,!"),
            QStringLiteral("reg"));
    }

    // The counts stored in snapshot ien, summed over its communities.
    QList<int> SnapshotCounts(const QString& ien) const
    {
        // The sum starts as five zeros, so a snapshot with no communities still gives five
        // numbers. Communities holding 10^1^2^5^1 and 20^2^0^3^0 add up to 30^3^2^8^1. The order
        // is that of RegisterCounts, which lets the two lists be compared directly.
        return Numbers(QStringLiteral("set s=\"0^0^0^0^0\",c=\"\" for  set c=$order(^ZEMO("
                                      "9002086.71,%1,1,c)) quit:c=\"\"  set y=^(c) for k=1:1:5 "
                                      "set $piece(s,\"^\",k)=$piece(s,\"^\",k)+$piece(y,\"^\",k)\n"
                                      "write \"snap=\",s,!")
                           .arg(ien),
                       QStringLiteral("snap"));
    }

    // Open needs of the patients of the case managers (every community): due before asof,
    // undetermined, and the patients that have either.
    QList<int> PastDueCounts(const QDate& asof, const QList<int>& caseManagers) const
    {
        // Builds one M set command per case manager. Managers 3 and 7 become the array nodes m(3)
        // and m(7), and the $data test below then keeps only needs whose patient has one of them
        // in piece 6.
        QString chosen;
        for (int cm : caseManagers)
            chosen += QStringLiteral("set m(%1)=\"\" ").arg(cm);
        // The kill comes first so that nothing left in m or pt by earlier commands is counted. An
        // undetermined need adds to u whatever its date and never to n. Patients are kept as
        // subscripts of pt, so each counts once: a patient with two overdue needs and one
        // undetermined gives n=2, u=1, p=1.
        return Numbers(
            QStringLiteral(
                "kill m,pt %1\n"
                "set a=%2,(n,u)=0,i=0\n"
                "for  set i=$order(^ZEMO(9002086.1,i)) quit:'i  set x=^(i,0) if "
                "$piece(x,\"^\",7)=\"O\",$data(m(+$piece(^ZEMO(2,+x,0),\"^\",6))) "
                "set:$piece(x,\"^\",5)=\"U\" u=u+1,pt(+x)=\"\" if $piece(x,\"^\",5)'=\"U\","
                "$piece(x,\"^\",6)'=\"\",$piece(x,\"^\",6)<a set n=n+1,pt(+x)=\"\"\n"
                "set p=0,i=\"\" for  set i=$order(pt(i)) quit:i=\"\"  set p=p+1\n"
                "write \"due=\",n,\"^\",u,\"^\",p,!")
                .arg(chosen, DateToFMDateStr(asof)),
            QStringLiteral("due"));
    }

    TCountingSession Counting{Broker};
};

// The newest snapshot entry's number and name.
QString SavedEntry(const QStringList& report, QString* name)
{
    // The line "Snapshot saved as entry 9: NAME" returns "9" and sets the name to NAME. The first
    // such line wins. With none, the result is empty and the name is left as it was.
    static const QRegularExpression saved(QStringLiteral("^Snapshot saved as entry (\\d+): (.+)$"));
    for (const QString& line : report)
        if (const QRegularExpressionMatch m = saved.match(line); m.hasMatch()) {
            *name = m.captured(2);
            return m.captured(1);
        }
    return {};
}

} // namespace

// The register report saves a snapshot when asked; its criteria are then discarded. The
// comparison offers that snapshot as the newest choice and compares it with today; an older
// snapshot chosen instead is the one compared, and is chosen again when the dialog reopens.
TEST_F(E2eSnapshotAndNeedsTest, SaveASnapshotThenCompareWithIt)
{
    TViewer viewer(Broker);
    const int registerLine = viewer.LineOf(kRegisterSnapshot);
    const int compareLine = viewer.LineOf(kSnapshotComparison);
    ASSERT_GE(registerLine, 0);
    ASSERT_GE(compareLine, 0);

    viewer.Select(registerLine);
    // Every callback given to DefineCriteria ends by pressing OK or Cancel, which closes the
    // dialog.
    DefineCriteria(viewer, [](TfrmReportCriteria* dialog, QWidget* panel) {
        auto* save = In<QCheckBox>(panel, "cbSaveSnapshot");
        EXPECT_EQ(save->text(), QStringLiteral("Save SnapShot"));
        EXPECT_FALSE(save->isChecked());
        // Clicks near the left edge, on the box itself. A check box wider than its label ignores
        // clicks in the empty space to the right, where the default click at the centre could
        // land.
        QTest::mouseClick(save, Qt::LeftButton, {}, QPoint(8, save->height() / 2));
        EXPECT_TRUE(save->isChecked());
        In<QPushButton>(dialog, "btnOK")->click();
    });
    // A captured control is a header line, its value and a blank line. The comparison is exact,
    // and the header spells cbSaveSnapShot with a capital S in the middle, unlike the name used to
    // find the box.
    EXPECT_EQ(viewer.Control->Record(registerLine)->CriteriaText,
              QStringLiteral("[cbSaveSnapShot^C^BWA]\r\n1\r\n\r\n"));
    const QStringList registered = Retrieve(viewer, registerLine);
    // Positions in this list are used below: 0 patients, 1 pregnant, 2 abnormal history, 3 open
    // needs, 4 past due.
    const QList<int> now = RegisterCounts();
    ASSERT_EQ(now.size(), 5);
    ASSERT_GT(now[4], 0) << "the seed gives the test nothing past due";
    EXPECT_TRUE(registered.contains(QStringLiteral("Save snapshot: YES")))
        << registered.join(u'\n').toStdString();
    EXPECT_EQ(NumbersAfter(registered, QStringLiteral("TOTAL")), now);
    QString savedName;
    const QString saved = SavedEntry(registered, &savedName);
    ASSERT_FALSE(saved.isEmpty()) << registered.join(u'\n').toStdString();
    EXPECT_EQ(saved, QString::number(kSeededSnapshots + 1));
    // The report may show correct totals and still store wrong ones, so the saved entry is read
    // back and summed too.
    EXPECT_EQ(SnapshotCounts(saved), now);
    // No second snapshot from the same criteria.
    EXPECT_TRUE(viewer.Control->Record(registerLine)->CriteriaText.isEmpty());
    DefineCriteria(viewer, [](TfrmReportCriteria* dialog, QWidget* panel) {
        EXPECT_FALSE(In<QCheckBox>(panel, "cbSaveSnapshot")->isChecked());
        In<QPushButton>(dialog, "btnCancel")->click();
    });

    viewer.Select(compareLine);
    QString oldest;
    DefineCriteria(viewer, [&](TfrmReportCriteria* dialog, QWidget* panel) {
        auto* snapshots = In<TFMComboBox>(panel, "cbFMSnapShots");
        EXPECT_EQ(snapshots->count(), kSeededSnapshots + 1);
        EXPECT_EQ(snapshots->CurrentIEN(), saved) << "the saved snapshot is the newest choice";
        EXPECT_EQ(snapshots->currentText(), savedName);
        oldest = snapshots->IENOf(0);
        In<QPushButton>(dialog, "btnOK")->click();
    });
    // Unlike the check box, the combo box value is followed directly by the next header, with no
    // blank line between them.
    EXPECT_EQ(viewer.Control->Record(compareLine)->CriteriaText,
              QStringLiteral("[cbFMSnapShots^B^BWDT]\r\n") + saved +
                  QStringLiteral("\r\n[Empty^Z^PFLAG]\r\n1\r\n\r\n"));
    const QStringList same = Retrieve(viewer, compareLine);
    EXPECT_TRUE(LineStarting(same, QStringLiteral("Snapshot: "))
                    .startsWith(QStringLiteral("Snapshot: ") + savedName))
        << same.join(u'\n').toStdString();
    EXPECT_TRUE(same.contains(QStringLiteral("Compared with the counts of ") +
                              ReportDate(QDate::currentDate())));
    // The TOTAL line holds pairs, the snapshot's count and then today's, for patients, pregnant,
    // open needs and past due. Abnormal history, now[2], is not among them. The snapshot was just
    // taken, so both halves of each pair are equal.
    EXPECT_EQ(NumbersAfter(same, QStringLiteral("TOTAL")),
              (QList<int>{now[0], now[0], now[1], now[1], now[3], now[3], now[4], now[4]}));

    ASSERT_EQ(oldest, QStringLiteral("1"));
    DefineCriteria(viewer, [&](TfrmReportCriteria* dialog, QWidget* panel) {
        auto* snapshots = In<TFMComboBox>(panel, "cbFMSnapShots");
        EXPECT_EQ(snapshots->CurrentIEN(), saved) << "restored";
        snapshots->setCurrentIndex(0);
        In<QPushButton>(dialog, "btnOK")->click();
    });
    const QStringList older = Retrieve(viewer, compareLine);
    const QList<int> then = SnapshotCounts(oldest);
    // Here the halves differ, so swapped columns or the wrong snapshot would show, which the
    // comparison above cannot reveal. The check that the older snapshot has fewer patients makes
    // sure of that difference.
    EXPECT_EQ(NumbersAfter(older, QStringLiteral("TOTAL")),
              (QList<int>{then[0], now[0], then[1], now[1], then[3], now[3], then[4], now[4]}))
        << older.join(u'\n').toStdString();
    EXPECT_LT(then[0], now[0]);
    DefineCriteria(viewer, [&](TfrmReportCriteria* dialog, QWidget* panel) {
        EXPECT_EQ(In<TFMComboBox>(panel, "cbFMSnapShots")->CurrentIEN(), oldest) << "restored";
        In<QPushButton>(dialog, "btnCancel")->click();
    });
    EXPECT_TRUE(ErrorBoxes().isEmpty());
}

// Undetermined needs included, a past due date typed as "T-30", the patient name order and
// two case managers chosen by typing their names: the report follows the data, and the dialog
// opened again shows every choice.
TEST_F(E2eSnapshotAndNeedsTest, PastDueNeedsOfTwoCaseManagers)
{
    const QStringList managers =
        Server->Call(QStringLiteral("ZEMOWHRP SRCLIST"),
                     {QStringLiteral("txt:9002086.01"), QStringLiteral("txt:"),
                      QStringLiteral("int:1"), QStringLiteral("int:1000")});
    // filter looks for plain text, so the ^ is the separator before the name and not a pattern
    // anchor. value(0) gives an empty string when nobody matches, which the assertions below
    // catch.
    const QStringList picked = {managers.filter(QStringLiteral("^O'BRIEN,KATHLEEN")).value(0),
                                managers.filter(QStringLiteral("^SMITH-JONES,ANN")).value(0)};
    ASSERT_FALSE(picked[0].isEmpty());
    ASSERT_FALSE(picked[1].isEmpty());
    const QDate asof = QDate::currentDate().addDays(-30);
    const QString asofShown = FormatFMDateTime(QStringLiteral("mmm dd, yyyy"), DateToFMDate(asof));

    TViewer viewer(Broker);
    const int line = viewer.LineOf(kPastDueNeeds);
    ASSERT_GE(line, 0);
    viewer.Select(line);
    DefineCriteria(viewer, [&](TfrmReportCriteria* dialog, QWidget* panel) {
        // Typed keys and the focus change on Tab depend on the window being active, so the test
        // waits for that first.
        dialog->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
        auto* date = In<TmqDateBox>(panel, "dbNeedsDate");
        EXPECT_EQ(date->GetFMDate(), DateToFMDate(QDate::currentDate()));
        auto* unNeed = In<QCheckBox>(panel, "cbUnNeed");
        QTest::mouseClick(unNeed, Qt::LeftButton, {}, QPoint(8, unNeed->height() / 2));
        date->setFocus(Qt::MouseFocusReason);
        // Selecting the text makes the typed T-30 replace today's date instead of being added to
        // it.
        date->selectAll();
        QTest::keyClicks(date, QStringLiteral("T-30"));
        QTest::keyClick(date, Qt::Key_Tab); // leaving the box shows the date in its form
        EXPECT_EQ(date->text(), asofShown);
        auto* byName = In<QRadioButton>(panel, "rbSortName");
        QTest::mouseClick(byName, Qt::LeftButton, {}, QPoint(8, byName->height() / 2));
        EXPECT_TRUE(byName->isChecked());

        // Set up before the panel is clicked further down, because the modal selection dialog
        // holds that click until it is closed.
        WhenModal([&](QWidget* select) {
            EXPECT_EQ(select->windowTitle(), QStringLiteral("Case Manager Selection Dialog"));
            auto* combo = In<TmqComboBox>(select, "mqComboBox2");
            // Part of a name in either letter case is enough, and Return adds the entry found. The
            // names are typed in the order of picked, which the list must keep.
            for (const char* typed : {"o'b", "SMITH-J"}) {
                combo->EditBox()->setFocus();
                combo->EditBox()->selectAll();
                QTest::keyClicks(combo->EditBox(), QString::fromLatin1(typed));
                QTest::keyClick(combo->EditBox(), Qt::Key_Return);
            }
            EXPECT_EQ(In<TmqListBox>(select, "mqListBox1")->Items().Lines(), picked);
            In<QPushButton>(select, "btnOK")->click();
        });
        In<QTabWidget>(panel, "PageControl")->setCurrentIndex(1);
        QTest::mouseClick(In<TmqClickPanel>(panel, "pnlCaseMgr"), Qt::LeftButton);
        In<QPushButton>(dialog, "btnOK")->click();
    });
    const QString stored = viewer.Control->Record(line)->CriteriaText;
    // The date is stored as the day T-30 stood for, in FileMan form: 1 January 2026 would be
    // 3260101. Order by name is stored as 2. Only the start and the end of the text are compared,
    // so the community part between them is not checked here.
    EXPECT_TRUE(stored.startsWith(QStringLiteral("[cbUnNeed^C^BWA]\r\n1\r\n\r\n"
                                                 "[dbNeedsDate^D^BWDDATE]\r\n") +
                                  DateToFMDateStr(asof) +
                                  QStringLiteral("\r\n\r\n[rgSort^R^BWB]\r\n2\r\n")))
        << stored.toStdString();
    EXPECT_TRUE(stored.endsWith(QStringLiteral("[lbCaseMgr^L^BWE]\r\n") + picked.join("\r\n") +
                                QStringLiteral("\r\n\r\n")));

    const QStringList report = Retrieve(viewer, line);
    const QList<int> want = PastDueCounts(
        asof, {picked[0].section(u'^', 0, 0).toInt(), picked[1].section(u'^', 0, 0).toInt()});
    ASSERT_EQ(want.size(), 3);
    ASSERT_GT(want[0], 0) << "the seed gives the test nothing past due";
    EXPECT_TRUE(report.contains(QStringLiteral("Needs due before: ") + ReportDate(asof)))
        << report.join(u'\n').toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("Order: patient name")));
    EXPECT_TRUE(report.contains(QStringLiteral("Case managers: O'BRIEN,KATHLEEN, SMITH-JONES,ANN")))
        << report.join(u'\n').toStdString();
    EXPECT_EQ(NumbersAfter(report, QStringLiteral("Past due needs:")), QList<int>{want[0]});
    EXPECT_EQ(NumbersAfter(report, QStringLiteral("Undetermined needs:")), QList<int>{want[1]});
    EXPECT_EQ(NumbersAfter(report, QStringLiteral("Patients:")), QList<int>{want[2]});
    // The past due rows (a name, then the chart number) by patient name.
    static const QRegularExpression row(QStringLiteral("^(.{24})\\d{6} "));
    QStringList names;
    for (const QString& l : report) {
        if (l == QStringLiteral("UNDETERMINED NEEDS"))
            break;
        if (const QRegularExpressionMatch m = row.match(l); m.hasMatch())
            names << m.captured(1).trimmed();
    }
    EXPECT_EQ(names.size(), want[0]);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << names.join(u'|').toStdString();

    DefineCriteria(viewer, [&](TfrmReportCriteria* dialog, QWidget* panel) {
        EXPECT_TRUE(In<QCheckBox>(panel, "cbUnNeed")->isChecked());
        EXPECT_EQ(In<TmqDateBox>(panel, "dbNeedsDate")->text(), asofShown);
        EXPECT_TRUE(In<QRadioButton>(panel, "rbSortName")->isChecked());
        EXPECT_EQ(In<TmqListBox>(panel, "lbCommunities")->Items().Lines(),
                  QStringList{"ALL^All Communities"});
        EXPECT_EQ(In<TmqListBox>(panel, "lbCaseMgr")->Items().Lines(), picked);
        In<QPushButton>(dialog, "btnCancel")->click();
    });
    // Reopening and cancelling must leave the stored criteria exactly as they were.
    EXPECT_EQ(viewer.Control->Record(line)->CriteriaText, stored);
    EXPECT_TRUE(ErrorBoxes().isEmpty());
}

// The demonstration communities fill several pages: scrolled from the first to the last, the
// selection dialog asks for at least three more pages and lists every community once.
TEST_F(E2eSnapshotAndNeedsTest, DemonstrationCommunitiesPageSeveralTimes)
{
    const QStringList all = Server->Call(QStringLiteral("ZEMOWHRP SRCLIST"),
                                         {QStringLiteral("txt:9999999.05"), QStringLiteral("txt:"),
                                          QStringLiteral("int:1"), QStringLiteral("int:1000")});
    ASSERT_GE(all.size(), 100);
    TViewer viewer(Broker);
    const int line = viewer.LineOf(kPastDueNeeds);
    ASSERT_GE(line, 0);
    viewer.Select(line);
    QStringList listed;
    DefineCriteria(viewer, [&](TfrmReportCriteria* dialog, QWidget* panel) {
        WhenModal([&](QWidget* select) {
            auto* combo = In<TmqComboBox>(select, "mqComboBox2");
            QScrollBar* bar = combo->ListView()->verticalScrollBar();
            QApplication::processEvents();
            // Each jump to the bottom makes the list fetch another page, and handling events lets
            // the scroll range grow before the next jump. The bound on k ends the test even if the
            // list never reports its end.
            for (int k = 0; k <= all.size() && combo->MoreAfter(); ++k) {
                bar->setValue(bar->maximum());
                QApplication::processEvents();
            }
            listed = combo->Items();
            In<QPushButton>(select, "btnCancel")->click();
        });
        QTest::mouseClick(In<TmqClickPanel>(panel, "pnlComm"), Qt::LeftButton);
        In<QPushButton>(dialog, "btnCancel")->click();
    });
    EXPECT_EQ(listed, all);
    // With pages of 30 that repeat the line they join at, the list grows 30, 59, 88, 117, so 100
    // communities take at least four requests: the first page and three more.
    EXPECT_GE(Counting.CountOf(kRpcSrclist), 4);
    EXPECT_TRUE(ErrorBoxes().isEmpty());
}
