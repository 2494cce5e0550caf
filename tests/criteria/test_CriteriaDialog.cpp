/*
 * Tests the modal criteria dialog through ExecuteCriteriaDialog, with a fake panel registered
 * under a name the dialog looks up. The call blocks until the dialog closes, so each test hands
 * Run an action that a timer calls from inside the dialog's own event loop; the action checks the
 * open dialog and must close it. The fake panel writes what is done to it into a log owned by the
 * fixture. Once Run returns, the tests compare the result, the log, the messages and the criteria
 * lines, which change only when the dialog is accepted.
 */
#include "HostFixture.h"
#include "mqCriteriaPanel.h"
#include "mqCriteriaText.h"
#include "mqWHealthMR2.h"
#include "mqWHealthMRUtil.h"
#include "mqfrReportTypeDesc.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <deque>
#include <functional>

namespace {

// What the dialog did to the fake panel; it outlives the panel, which dies with the dialog.
struct TPanelLog
{
    int Cancel = 0;
    int Get = 0;
    int Set = 0;
    int Validate = 0;
    QStringList SetLines;
    // Starts true, so a test that expects false also fails when SetCriteria was never called.
    bool ShownAtSet = true;
    std::deque<std::pair<bool, QString>> Answers; // ValidateCriteria's, then true
    QString Criteria;
    // Turns null when the panel is destroyed, which is how the tests see that it was released.
    QPointer<QWidget> Widget;
};

class TFakePanel final : public QWidget, public ICriteriaPanel
{
public:
    // The log is held by reference and written until the panel dies, so it must outlive the dialog
    // run.
    TFakePanel(QWidget* parent, TPanelLog& log) : QWidget(parent), FLog(log) { FLog.Widget = this; }

    void CancelCriteria() override { ++FLog.Cancel; }
    QString GetCriteria() override
    {
        ++FLog.Get;
        return FLog.Criteria;
    }
    void SetCriteria(const QStringList& lines) override
    {
        ++FLog.Set;
        FLog.SetLines = lines;
        // window() is the top-level widget around the panel, so this records whether the dialog
        // was already showing when the lines arrived.
        FLog.ShownAtSet = window()->isVisible();
    }
    // Takes one queued answer per call. With the queue empty the criteria pass and message stays
    // untouched, so a test queues only the failures it wants.
    bool ValidateCriteria(QString& message) override
    {
        ++FLog.Validate;
        if (FLog.Answers.empty())
            return true;
        const auto [ok, text] = FLog.Answers.front();
        FLog.Answers.pop_front();
        message = text;
        return ok;
    }

private:
    TPanelLog& FLog;
};

const QString kNotAvailable =
    QStringLiteral("The Criteria Panel defined for this report type is not available.");

} // namespace

class CriteriaDialogTest : public HostFixture
{
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        // The factory captures this, so TearDown has to unregister it before the fixture is gone.
        RegisterCriteriaPanel("frCriteria1",
                              [this](QWidget* parent) { return new TFakePanel(parent, Log); });
    }
    void TearDown() override
    {
        UnregisterCriteriaPanel("frCriteria1");
        HostFixture::TearDown();
    }

    // Runs the dialog; action is called once it shows. A dialog the action leaves open is closed
    // and counted as a failure, so a broken test cannot hang.
    int Run(const QString& panelName, const std::function<void(TfrmReportCriteria*)>& action,
            int reportType = 7)
    {
        // Reset on each run: it stays false when the dialog ends before it shows, which tells that
        // case from an ordinary cancel, as both return Rejected.
        Shown = false;
        QTimer act;
        act.setSingleShot(true);
        // A zero timer fires only once an event loop runs, here the dialog's own, so the action
        // finds the dialog already on screen.
        QObject::connect(&act, &QTimer::timeout, [&] {
            Shown = true;
            Dialog = CurrentCriteriaDialog();
            ASSERT_NE(Dialog, nullptr);
            EXPECT_TRUE(Dialog->isVisible());
            action(Dialog);
        });
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] {
            if (TfrmReportCriteria* open = CurrentCriteriaDialog()) {
                ADD_FAILURE() << "the dialog was left open";
                open->done(QDialog::Rejected);
            }
        });
        // Both timers are locals: when Run returns they are destroyed, so an action whose dialog
        // never showed, or a guard no longer needed, cannot fire in a later run.
        act.start(0);
        guard.start(10000);
        return ExecuteCriteriaDialog(Lines, reportType, panelName);
    }

    // Static, so lambdas that capture nothing can call it too.
    static QPushButton* Button(QWidget* d, const char* name)
    {
        return d->findChild<QPushButton*>(name);
    }

    TPanelLog Log;
    // The caller's lines: handed to the dialog as the stored criteria and replaced on OK.
    QStringList Lines = {"[edA^E^BWA]", "stored", ""};
    // Turns null once the dialog is destroyed, so it can be tested after Run.
    QPointer<TfrmReportCriteria> Dialog;
    bool Shown = false;
};

TEST_F(CriteriaDialogTest, ShowsTheDesignedFormWithTheDescription)
{
    Session.SetLines(kRpcListrpds, {"First line of the description.", "Second line."});
    Run(
        "frCriteria1",
        [&](TfrmReportCriteria* d) {
            EXPECT_EQ(d->windowTitle(), "Report Criteria Definition");
            EXPECT_EQ(d->size(), QSize(547, 530));
            EXPECT_FALSE(d->windowFlags() &
                         (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
            EXPECT_EQ(d->findChild<QWidget*>("frReportTypeDesc1")->height(), 142);
            EXPECT_EQ(d->findChild<QWidget*>("pnlButtons")->height(), 54);
            // OK and Cancel side by side, centred in the button bar.
            const QRect ok = Button(d, "btnOK")->geometry();
            const QRect cancel = Button(d, "btnCancel")->geometry();
            EXPECT_EQ(ok.top(), cancel.top());
            // QRect::right() is the last pixel inside, left + width - 1, so a difference of 20
            // means 19 free pixels between the buttons.
            EXPECT_GE(cancel.left() - ok.right(), 20);
            // The middle of the pair is compared with 547 / 2 = 273; the tolerance of 2 absorbs
            // the rounding of the layout and of the integer divisions.
            EXPECT_NEAR((ok.left() + cancel.right()) / 2, 547 / 2, 2);
            EXPECT_GE(ok.width(), 75);
            EXPECT_TRUE(Button(d, "btnOK")->isDefault());
            auto* memo = d->findChild<QPlainTextEdit*>("memRTypeDesc");
            EXPECT_TRUE(memo->isReadOnly());
            EXPECT_EQ(memo->toPlainText(), "First line of the description.\nSecond line.");
            EXPECT_EQ(CurrentCriteriaReportType(), 42);
            d->reject();
        },
        42);
    // ASSERT rather than EXPECT, because the next line indexes the first call.
    ASSERT_EQ(Session.CountOf(kRpcListrpds), 1);
    EXPECT_EQ(Session.CallsOf(kRpcListrpds)[0].Params, TParamList{TParam::Int(42)});
}

// A panel is found by its name with letter case ignored, placed over the caption, given the
// stored lines before the dialog shows, and asked for its text once after OK.
TEST_F(CriteriaDialogTest, PanelFoundByNameInAnyCaseAndOKTakesItsText)
{
    for (const char* name : {"frCriteria1", "FRCRITERIA1", "frcriteria1"}) {
        SCOPED_TRACE(name);
        // Assigned in place, so the reference each new panel receives still points to this log,
        // and the counts start from zero for each name.
        Log = {};
        // Read as lines this gives the header, "new" and one empty line; the last line break only
        // ends that empty line and adds no fourth.
        Log.Criteria = "[edA^E^BWA]\r\nnew\r\n\r\n";
        Lines = {"[edA^E^BWA]", "stored", ""};
        const int result = Run(name, [&](TfrmReportCriteria* d) {
            auto* pnlCriteria = d->findChild<QLabel*>("pnlCriteria");
            ASSERT_TRUE(Log.Widget);
            EXPECT_EQ(Log.Widget->parentWidget(), pnlCriteria);
            EXPECT_TRUE(Log.Widget->isVisible());
            // The panel's geometry is relative to the label it sits in, so equality with the
            // label's rect means it covers the caption completely.
            EXPECT_EQ(Log.Widget->geometry(), pnlCriteria->rect());
            EXPECT_EQ(CurrentCriteriaPanel(), d->Panel());
            EXPECT_TRUE(Button(d, "btnOK")->isEnabled());
            EXPECT_EQ(Log.Set, 1);
            EXPECT_EQ(Log.Get, 0);
            Button(d, "btnOK")->click();
        });
        EXPECT_EQ(result, QDialog::Accepted);
        EXPECT_EQ(Log.SetLines, QStringList({"[edA^E^BWA]", "stored", ""}));
        EXPECT_FALSE(Log.ShownAtSet);
        EXPECT_EQ(Log.Validate, 1);
        EXPECT_EQ(Log.Get, 1);
        EXPECT_EQ(Log.Cancel, 0);
        EXPECT_EQ(Lines, QStringList({"[edA^E^BWA]", "new", ""}));
        // Released at the end of the run, with its panel.
        EXPECT_TRUE(Dialog.isNull());
        EXPECT_TRUE(Log.Widget.isNull());
        EXPECT_EQ(CurrentCriteriaDialog(), nullptr);
        EXPECT_EQ(CurrentCriteriaPanel(), nullptr);
    }
}

TEST_F(CriteriaDialogTest, FailedValidationKeepsTheDialogOpenUntilItSucceeds)
{
    // Two failures are queued, so the third click finds the queue empty and passes. The first
    // failure brings no message of its own.
    Log.Answers = {{false, ""}, {false, "A valid Age Range was not entered."}};
    Log.Criteria = "x\r\n";
    const int result = Run("frCriteria1", [&](TfrmReportCriteria* d) {
        Button(d, "btnOK")->click();
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(Log.Validate, 1);
        Button(d, "btnOK")->click();
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(Log.Validate, 2);
        EXPECT_EQ(Log.Get, 0);
        Button(d, "btnOK")->click();
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(Log.Validate, 3);
    EXPECT_EQ(Log.Get, 1);
    // The box shows the panel's message, a line break and a fixed sentence. An empty message still
    // leaves the line break at the front.
    EXPECT_EQ(Messages.TextsOf(FakeMessages::TKind::Info),
              QStringList({"\r\nThe specified criteria is not valid.",
                           "A valid Age Range was not entered.\r\n"
                           "The specified criteria is not valid."}));
    EXPECT_EQ(Lines, QStringList({"x"}));
}

// Cancel, Esc and closing the window each undo the panel's work once and leave the lines alone.
TEST_F(CriteriaDialogTest, CancelCallsCancelCriteriaOnceAndKeepsTheLines)
{
    const std::vector<std::pair<const char*, std::function<void(TfrmReportCriteria*)>>> ways = {
        {"btnCancel", [](TfrmReportCriteria* d) { Button(d, "btnCancel")->click(); }},
        {"Esc", [](TfrmReportCriteria* d) { QTest::keyClick(d, Qt::Key_Escape); }},
        {"close", [](TfrmReportCriteria* d) { d->close(); }},
    };
    for (const auto& [label, action] : ways) {
        SCOPED_TRACE(label);
        Log = {};
        const QStringList before = Lines;
        EXPECT_EQ(Run("frCriteria1", action), QDialog::Rejected);
        // Rejected alone would not prove that the action ran, since a run that fails before
        // showing returns it too.
        EXPECT_TRUE(Shown);
        EXPECT_EQ(Log.Cancel, 1);
        EXPECT_EQ(Log.Validate, 0);
        EXPECT_EQ(Log.Get, 0);
        EXPECT_EQ(Lines, before);
        EXPECT_TRUE(Dialog.isNull());
    }
}

// Names matching nothing, and a registered factory that makes nothing: the caption stays, OK
// is disabled, Esc cancels, and no panel is touched.
TEST_F(CriteriaDialogTest, MissingPanelShowsTheCaptionWithOKDisabled)
{
    RegisterCriteriaPanel("frCriteria4", [](QWidget*) -> QWidget* { return nullptr; });
    // Covers an empty name, unregistered names, the factory that returns null, and the memo inside
    // the description frame. That memo is reachable with findChild, yet its name counts as no
    // match, unlike the component names in the error test below.
    for (const char* name : {"", "noCriteria", "frCriteria9", "frCriteria4", "memRTypeDesc"}) {
        SCOPED_TRACE(name);
        const QStringList before = Lines;
        const int result = Run(name, [&](TfrmReportCriteria* d) {
            auto* pnlCriteria = d->findChild<QLabel*>("pnlCriteria");
            EXPECT_TRUE(pnlCriteria->isVisible());
            EXPECT_EQ(pnlCriteria->text(), kNotAvailable);
            EXPECT_FALSE(Button(d, "btnOK")->isEnabled());
            EXPECT_EQ(d->Panel(), nullptr);
            QTest::keyClick(d, Qt::Key_Return); // the disabled default button does nothing
            EXPECT_TRUE(d->isVisible());
            QTest::keyClick(d, Qt::Key_Escape);
        });
        EXPECT_EQ(result, QDialog::Rejected);
        EXPECT_EQ(Lines, before);
    }
    UnregisterCriteriaPanel("frCriteria4");
    // No count can be negative, so a sum of zero proves each is zero, over all five runs because
    // the log is not reset between them.
    EXPECT_EQ(Log.Set + Log.Get + Log.Validate + Log.Cancel, 0);
    EXPECT_TRUE(Messages.Boxes().empty());
}

// The description frame is a panel with no criteria: it moves into the panel area and OK gives
// empty criteria.
TEST_F(CriteriaDialogTest, DescriptionFrameAsPanelGivesEmptyCriteria)
{
    // This text must still be in the memo after the frame has moved into the panel area.
    Session.SetLines(kRpcListrpds, {"About this report."});
    const int result = Run("FRREPORTTYPEDESC1", [&](TfrmReportCriteria* d) {
        auto* frame = d->findChild<TfrReportTypeDesc*>("frReportTypeDesc1");
        EXPECT_EQ(frame->parentWidget(), d->findChild<QLabel*>("pnlCriteria"));
        EXPECT_EQ(d->PanelWidget(), frame);
        EXPECT_EQ(frame->memRTypeDesc()->toPlainText(), "About this report.");
        Button(d, "btnOK")->click();
    });
    EXPECT_EQ(result, QDialog::Accepted);
    // The stored lines are replaced by nothing, not kept, because the dialog was accepted.
    EXPECT_TRUE(Lines.isEmpty());
    EXPECT_TRUE(Messages.Boxes().empty());
}

// A name matching one of the dialog's other components, or a registered widget that is not a
// criteria panel: an error before the dialog shows, nothing stored, everything released.
TEST_F(CriteriaDialogTest, NameOfANonPanelEndsTheRunWithAnError)
{
    QPointer<QPushButton> made;
    // Only the last name reaches this factory. It captures a local by reference, so it is
    // unregistered before the test returns.
    RegisterCriteriaPanel("frNotAPanel", [&](QWidget* parent) {
        made = new QPushButton(parent);
        return made.data();
    });
    for (const char* name : {"btnOK", "BTNCANCEL", "pnlCriteria", "pnlButtons", "frNotAPanel"}) {
        SCOPED_TRACE(name);
        Messages.Clear();
        const QStringList before = Lines;
        // The action is empty because it should not be called. Were the dialog to show after all,
        // the guard in Run would close it and record the failure.
        const int result = Run(name, [](TfrmReportCriteria*) {});
        EXPECT_EQ(result, QDialog::Rejected);
        EXPECT_FALSE(Shown);
        EXPECT_EQ(Lines, before);
        ASSERT_EQ(Messages.Boxes().size(), 1u);
        EXPECT_EQ(Messages.Boxes()[0].Kind, FakeMessages::TKind::Error);
        // contains() minds letter case, so the error has to quote the name as it was passed, for
        // example BTNCANCEL and not btnCancel.
        EXPECT_TRUE(Messages.Boxes()[0].Text.contains(name));
        EXPECT_EQ(CurrentCriteriaDialog(), nullptr);
    }
    EXPECT_TRUE(made.isNull());
    UnregisterCriteriaPanel("frNotAPanel");
}

// Tab runs from the description through the panel's controls to OK and Cancel, although the
// panel is made after the buttons.
TEST_F(CriteriaDialogTest, TabReachesThePanelBeforeTheButtons)
{
    // The fake panel gets two named edits, so that the walk below has stops inside the panel to
    // find.
    RegisterCriteriaPanel("frCriteria2", [&](QWidget* parent) {
        auto* panel = new TFakePanel(parent, Log);
        auto* layout = new QVBoxLayout(panel);
        for (const char* name : {"edFirst", "edSecond"}) {
            auto* edit = new QLineEdit(panel);
            edit->setObjectName(name);
            layout->addWidget(edit);
        }
        return panel;
    });
    Run("frCriteria2", [&](TfrmReportCriteria* d) {
        QStringList order;
        QWidget* start = d->findChild<QPlainTextEdit*>("memRTypeDesc");
        QWidget* w = start;
        // The focus chain is a ring, so the walk ends when it comes back to the memo it started
        // from.
        do {
            // Keeps only what Tab can stop on: hidden, disabled and unnamed widgets are in the
            // chain as well but are left out of the list.
            if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled() &&
                !w->objectName().isEmpty())
                order << w->objectName();
            w = w->nextInFocusChain();
        } while (w != start);
        EXPECT_EQ(order, QStringList({"memRTypeDesc", "edFirst", "edSecond", "btnOK", "btnCancel"}));
        d->reject();
    });
    UnregisterCriteriaPanel("frCriteria2");
}
