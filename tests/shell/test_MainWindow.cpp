/*
 * Runs the main window against canned replies instead of a server. The fixture empties the stored
 * settings and scripts the report type list, then each test builds a TfrmMain on an unconnected
 * broker and reaches the embedded control through Control(), cast to the class or interface it
 * needs. File choices and message boxes are replaced by a callback and the Messages recorder, so
 * commands run straight through and their texts can be compared. Settings outlive a window, which
 * is how a second window can take up the size and layout of the first.
 */
#include "BrokerSession.h"
#include "HostFixture.h"
#include "frmMain.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "mqListBox.h"
#include "mqWHealthMR1.h"

namespace {

// The tests select by row, not by the leading number: row 0 is type 1, row 1 is type 7, row 2 is
// type 5. Reordering these lines changes what SelectReportType(2) means below. Row 1 carries
// noCriteria in its sixth piece and serves as the type without criteria.
const QStringList kReportTypes = {"1^Procedure Statistics by Age Group^^^0^frCriteria1",
                                  "7^Case Manager Workload^^^0^noCriteria",
                                  "5^Past Due Treatment Needs^^^0^frCriteria4"};

class MainWindowTest : public HostFixture
{
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        // Without this, a size or layout kept by an earlier test could come back in the next
        // test's window.
        QSettings().clear();
        // Must be in place before a window is built, because the control is expected to hold these
        // rows without any further call.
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
    // window() climbs to the top-level widget, so equality shows that the control sits inside this
    // window and is not one of its own.
    EXPECT_EQ(window.Control()->parentWidget()->window(), &window);
    auto* control = qobject_cast<TmqWomensHealthMRX*>(window.Control());
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->ReportTypes(), kReportTypes);
    const auto* server = window.findChild<QLabel*>("lblServer");
    const auto* user = window.findChild<QLabel*>("lblUser");
    ASSERT_TRUE(server && user);
    // Only the captions are compared, since the broker has no connection to name.
    EXPECT_TRUE(server->text().startsWith("Server:"));
    EXPECT_TRUE(user->text().startsWith("User:"));
}

TEST_F(MainWindowTest, QuitClosesTheWindowAndTheGeometryAndLayoutComeBack)
{
    // Declared outside the block so that it survives the first window, which is destroyed before
    // the second is built.
    QRect kept;
    {
        TfrmMain window(Broker);
        window.show();
        window.resize(720, 480);
        window.move(40, 30);
        auto* control = qobject_cast<ImqWomensHealthMRX*>(window.Control());
        ASSERT_NE(control, nullptr);
        // Only the part before the colon is expected back: "240:kept by the host" is read as "240"
        // from the second window.
        EXPECT_EQ(control->Set_Layout("240:kept by the host"), S_OK);
        // Lets pending resize and move events be handled before the geometry is read.
        QApplication::processEvents();
        kept = window.geometry();
        window.findChild<QAction*>("acQuit")->trigger();
        EXPECT_FALSE(window.isVisible());
    }
    TfrmMain again(Broker);
    again.show();
    QApplication::processEvents();
    // The position is not compared, as a window system may place top-level windows where it likes.
    EXPECT_EQ(again.size(), kept.size());
    QString layout;
    auto* control = qobject_cast<ImqWomensHealthMRX*>(again.Control());
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->Get_Layout(&layout), S_OK);
    EXPECT_EQ(layout, QStringLiteral("240"));
}

// Criteria saved from one window load into another, for the same report type; the file names
// its type on its first line. A file that holds none is refused with a message and changes
// nothing.
TEST_F(MainWindowTest, SaveCriteriaAsThenLoadCriteria)
{
    QTemporaryDir dir;
    const QString saved = dir.filePath("procedures.criteria");
    const QString criteria = "[edAgeRange^E^BWAGRG]\r\n15-29\r\n";
    {
        TfrmMain window(Broker);
        auto* reports = qobject_cast<ImqWomensHealthMRXReports*>(window.Control());
        ASSERT_NE(reports, nullptr);
        // Stands in for the file dialog: it is passed true for saving and false for loading, and
        // returns the chosen path.
        window.SetCriteriaFileRunner([&](bool save) { return save ? saved : QString(); });
        window.acSaveCriteriaExecute();
        EXPECT_EQ(Messages.Texts(), QStringList{"Select a report type first."});
        reports->SelectReportType(0);
        window.acSaveCriteriaExecute();
        EXPECT_EQ(Messages.Texts().last(), "No criteria have been defined for this report type.");
        QString error;
        ASSERT_TRUE(reports->SetCriteriaText(0, criteria, &error)) << error.toStdString();
        window.acSaveCriteriaExecute();
    }
    // Opened without text mode, so the CR LF line ends are compared byte for byte.
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()),
              "Report type: 1^Procedure Statistics by Age Group\r\n" + criteria);

    Messages.Clear();
    TfrmMain window(Broker);
    auto* reports = qobject_cast<ImqWomensHealthMRXReports*>(window.Control());
    ASSERT_NE(reports, nullptr);
    // The callback captures this by reference, so assigning another path later changes the file
    // loaded without a new callback.
    QString loading = saved;
    window.SetCriteriaFileRunner([&](bool) { return loading; });
    reports->SelectReportType(0);
    window.acLoadCriteriaExecute();
    // The "Report type:" line only names the type and must not end up in the criteria.
    EXPECT_EQ(reports->CriteriaText(0), criteria);
    EXPECT_TRUE(Messages.Texts().isEmpty()) << Messages.Texts().join('|').toStdString();

    QFile notes(dir.filePath("notes.txt"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("shopping list\n");
    // Closing flushes the buffered text, so the window reads the whole file.
    notes.close();
    loading = notes.fileName();
    window.acLoadCriteriaExecute();
    EXPECT_TRUE(Messages.Texts().value(0).contains("holds no report criteria"));
    EXPECT_EQ(reports->CriteriaText(0), criteria);
}

// A file of another report type, named by its first line or (saved before that line) known by
// headers that only another type's panel has, asks whether to switch: Yes selects that type
// and loads the criteria there, No loads nothing. Headers that fit the selected type's panel
// load without a question.
TEST_F(MainWindowTest, CriteriaOfAnotherReportTypeAskToSwitch)
{
    QTemporaryDir dir;
    // The local QFile closes on return, so the file is complete once its path is handed out.
    // EXPECT is used because ASSERT returns without a value, which a lambda returning a string
    // cannot do.
    const auto write = [&](const QString& name, const QString& text) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        return file.fileName();
    };
    const QString ages = "[edAgeRange^E^BWAGRG]\r\n30-39\r\n";
    const QString communities = "[lbCommunities^L^BWCC]\r\nALL^All Communities\r\n\r\n";
    // The name here is shorter than the one in the list, yet the type must still be recognised,
    // and the question must show the list's full name.
    const QString typed = write("typed", "Report type: 1^Procedure Statistics\r\n" + ages);
    const QString old = write("old", ages);
    const QString shared = write("shared", communities);
    const QString question = "These criteria are for the report type Procedure Statistics by "
                             "Age Group, not %1. Select Procedure Statistics by Age Group and "
                             "load them?";
    const struct
    {
        const char* Name;
        QString File;
        int Selected;
        bool Answer;
        QString Asked;   // empty: no question
        int SelectedAfter;
        QString Loaded;  // the criteria of SelectedAfter afterwards
    } cases[] = {
        {"typed, No", typed, 2, false, question.arg("Past Due Treatment Needs"), 2, {}},
        {"typed, Yes", typed, 2, true, question.arg("Past Due Treatment Needs"), 0, ages},
        {"typed on a type without criteria", typed, 1, true,
         question.arg("Case Manager Workload"), 0, ages},
        {"old file, No", old, 2, false, question.arg("Past Due Treatment Needs"), 2, {}},
        {"old file, Yes", old, 2, true, question.arg("Past Due Treatment Needs"), 0, ages},
        {"old file of the selected type", old, 0, false, {}, 0, ages},
        {"old file that fits both panels", shared, 2, false, {}, 2, communities},
    };
    for (const auto& c : cases) {
        Messages.Clear();
        TfrmMain window(Broker);
        auto* reports = qobject_cast<ImqWomensHealthMRXReports*>(window.Control());
        ASSERT_NE(reports, nullptr);
        window.SetCriteriaFileRunner([&](bool) { return c.File; });
        reports->SelectReportType(c.Selected);
        // Queued before the command, because the question is asked and answered inside that call.
        Messages.QueueAnswer(c.Answer);
        window.acLoadCriteriaExecute();
        EXPECT_EQ(Messages.Texts(), c.Asked.isEmpty() ? QStringList() : QStringList{c.Asked})
            << c.Name;
        EXPECT_EQ(reports->SelectedReportType(), c.SelectedAfter) << c.Name;
        EXPECT_EQ(reports->CriteriaText(c.SelectedAfter), c.Loaded) << c.Name;
        // After a switch the type left behind must stay empty: in "typed, Yes" row 2 was selected,
        // row 0 receives the 30-39 criteria and row 2 holds none.
        if (c.SelectedAfter != c.Selected)
            EXPECT_TRUE(reports->CriteriaText(c.Selected).isEmpty()) << c.Name;
    }
}

TEST_F(MainWindowTest, AboutShowsTheVersion)
{
    TfrmMain window(Broker);
    window.show();
    QString shown;
    // Has to be set before the trigger, which does not return until the modal box closes. The
    // timer fires in the box's own event loop, keeps the text and closes it.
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
    // The report commands head the menu, the window's own below them.
    EXPECT_EQ(texts.mid(0, 5), QStringList({"Pr&int Report", "Print Pre&view...",
                                            "Save as &PDF...", "Export To &Excel", "-"}));
    EXPECT_EQ(texts.last(), "&Quit");
    auto* control = qobject_cast<TmqWomensHealthMRX*>(window.Control());
    for (QAction* a : control->FileActions())
        EXPECT_FALSE(a->isEnabled()); // nothing selected yet
    auto* list = window.findChild<TmqListBox*>("lbReportTypes");
    // The click handler is called by hand after the index is set, in place of a real mouse click.
    // Row 1 needs no criteria, so selecting it is enough to enable the report commands.
    list->SetItemIndex(1);
    control->lbReportTypesClick();
    for (QAction* a : control->FileActions())
        EXPECT_TRUE(a->isEnabled());
    EXPECT_EQ(window.findChild<QLabel*>("lblPage")->text(), "Line 1 of 1");
}
