// The host's forms (the main window with the control, sign-on, print preview, the about box,
// message boxes) and the control's report list and pane, met with a screen reader, the
// keyboard alone, a large font and other palettes. Run by ctest at scale 1, 1.5 and 2.

#include "BrokerSession.h"
#include "FormLooks.h"
#include "HostFixture.h"
#include "MessageBoxMessages.h"
#include "frmLogin.h"
#include "frmMain.h"
#include "frmPrintPreview.h"

#include "mqCommaText.h"
#include "mqListBox.h"
#include "mqMessages.h"
#include "mqReportView.h"
#include "mqWHealthMR1.h"

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QAction>
#include <QHelpEvent>
#include <QLayout>
#include <QMap>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>
#include <QScreen>
#include <QTimer>
#include <QToolTip>

#include <algorithm>

#include <functional>

namespace {

// Names as long as the longest the server gives: they do not fit the list's width.
const QStringList kReportTypes = {"1^Procedure Statistics by Age Group^^^0^frCriteria1",
                                  "2^Women's Health Register Snapshot^^^0^frCriteria2",
                                  "7^Case Manager Workload^^^0^noCriteria"};

class NoPrinter final : public IPreviewPrinter
{
public:
    int PrintReport(const TReportText&, const QString&, QWidget*, QString*) override { return 0; }
    int SaveReportAsPdf(const TReportText&, const QString&, QWidget*, QString*) override
    {
        return 0;
    }
};

TReportText Report(const QStringList& lines)
{
    TReportText report;
    for (const QString& line : lines)
        report.AppendLine(line.toUtf8());
    return report;
}

class ShellFormsTest : public HostFixture, public ::testing::WithParamInterface<A11y::TLook>
{
protected:
    void SetUp() override
    {
        FLook = std::make_unique<A11y::TLookScope>(GetParam());
        HostFixture::SetUp();
        QSettings().clear();
        Session.SetLines(QStringLiteral("ZEMOWHRP LISTRPTS"), kReportTypes);
    }
    void TearDown() override
    {
        HostFixture::TearDown();
        FLook.reset();
    }

    // Runs act on the modal box that opens while trigger runs.
    static void WithModal(const std::function<void()>& trigger,
                          const std::function<void(QWidget*)>& act)
    {
        bool seen = false;
        QTimer::singleShot(0, [&] {
            QWidget* box = QApplication::activeModalWidget();
            ASSERT_NE(box, nullptr);
            seen = true;
            act(box);
            box->close();
        });
        trigger();
        EXPECT_TRUE(seen);
    }

    TBrokerSession Broker; // not connected: the forms only name it
    std::unique_ptr<A11y::TLookScope> FLook;
};

TEST_P(ShellFormsTest, MainWindowWithTheControl)
{
    TfrmMain window(Broker);
    // A first start opens the window within the screen at any scale.
    const QSize free = QGuiApplication::primaryScreen()->availableGeometry().size();
    EXPECT_LE(window.width(), free.width());
    EXPECT_LE(window.height(), free.height());
    window.resize(std::min(1000, free.width()), std::min(700, free.height() - 40));
    window.show();
    ASSERT_NE(window.Control(), nullptr);
    A11y::ExpectAccessible(&window, FLook->Where(QStringLiteral("main window")));
    // With a report type chosen its buttons are enabled and join the Tab order.
    auto* control = qobject_cast<TmqWomensHealthMRX*>(window.Control());
    window.findChild<TmqListBox*>(QStringLiteral("lbReportTypes"))->SetItemIndex(0);
    control->lbReportTypesClick();
    A11y::ExpectAccessible(&window, FLook->Where(QStringLiteral("main window, a type chosen")));
}

TEST_P(ShellFormsTest, SignOnPreviewAndBoxes)
{
    {
        TfrmLogin dialog(Broker);
        dialog.show();
        A11y::ExpectAccessible(&dialog, FLook->Where(QStringLiteral("sign-on dialog")));
    }
    {
        NoPrinter printer;
        TfrmPrintPreview preview(Report({"one", "**PAGE BREAK**", "two"}),
                                 QStringLiteral("**PAGE BREAK**"), printer);
        const QSize free = QGuiApplication::primaryScreen()->availableGeometry().size();
        EXPECT_LE(preview.height(), free.height()); // within the screen at any scale
        preview.show();
        A11y::ExpectAccessible(&preview, FLook->Where(QStringLiteral("print preview")));
    }
    TfrmMain window(Broker);
    window.show();
    WithModal([&] { window.findChild<QAction*>(QStringLiteral("acAbout"))->trigger(); },
              [&](QWidget* box) {
                  A11y::ExpectAccessible(box, FLook->Where(QStringLiteral("about box")));
              });
    // Message boxes are read out as alerts.
    TMessageBoxMessages boxes;
    mqHost().Messages = &boxes;
    WithModal([] { ShowError(QStringLiteral("The server could not be reached.")); },
              [&](QWidget* box) {
                  A11y::ExpectAccessible(box, FLook->Where(QStringLiteral("error box")));
                  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(box);
                  ASSERT_NE(iface, nullptr);
                  EXPECT_EQ(iface->role(), QAccessible::AlertMessage);
              });
    mqHost().Messages = &Messages;
}

// The report list keeps the control's layout in every look (its width and a line 13 pixels
// high) and ends a name that does not fit with an ellipsis; the whole name is the line's
// tooltip and its accessible name.
TEST_P(ShellFormsTest, ReportListKeepsItsLayoutAndNamesEachLineWhole)
{
    TfrmMain window(Broker);
    window.resize(1000, 700);
    window.show();
    A11y::Settle();
    auto* list = window.findChild<TmqListBox*>(QStringLiteral("lbReportTypes"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->width(), 185 - 2 * list->parentWidget()->layout()->contentsMargins().left());
    EXPECT_EQ(list->textElideMode(), Qt::ElideRight);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(iface, nullptr);
    for (int i = 0; i < list->count(); ++i) {
        const QString name = kReportTypes[i].section(u'^', 1, 1);
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(list->visualItemRect(list->item(i)).height(), 13);
        QAccessibleInterface* line = iface->child(i);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->text(QAccessible::Name), name);
        const bool cut = list->fontMetrics().horizontalAdvance(name) >
                         list->viewport()->width() - 4;
        const QRect at = list->visualItemRect(list->item(i));
        QHelpEvent help(QEvent::ToolTip, at.center(), list->viewport()->mapToGlobal(at.center()));
        QApplication::sendEvent(list->viewport(), &help);
        // (A line that fits has no tooltip of its own; the last one may still be fading.)
        EXPECT_EQ(QToolTip::isVisible() && QToolTip::text() == name, cut);
    }
    // The longest names do not fit at all: the test shows the ellipsis at work.
    EXPECT_GT(list->fontMetrics().horizontalAdvance(kReportTypes[0].section(u'^', 1, 1)),
              list->viewport()->width());
}

class PaneTest : public HostFixture
{
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        Session.SetLines(QStringLiteral("ZEMOWHRP LISTRPTS"), kReportTypes);
    }
};

// The pane is a read-only text for assistive technology whose text is the lines in sight and
// whose cursor stands on the current line, however long the report.
TEST_F(PaneTest, PaneExposesTheLinesInSight)
{
    A11y::Activate();
    TmqWomensHealthMRX control;
    control.resize(800, 500);
    control.show();
    auto* pane = control.findChild<TmqReportView*>(QStringLiteral("rptText"));
    ASSERT_NE(pane, nullptr);
    QStringList lines;
    for (int i = 0; i < 100000; ++i)
        lines << QStringLiteral("line %1 of the report").arg(i);
    pane->SetReport(Report(lines));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(pane);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::EditableText);
    EXPECT_TRUE(iface->state().readOnly);
    EXPECT_TRUE(iface->state().multiLine);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Report"));
    QAccessibleTextInterface* text = iface->textInterface();
    ASSERT_NE(text, nullptr);
    for (int top : {0, 50000, 99999}) {
        SCOPED_TRACE(top);
        pane->ScrollToLine(top);
        const int first = pane->TopLine();
        const QStringList shown = text->text(0, text->characterCount()).split(u'\n');
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_EQ(shown.first(), lines[first]);
        EXPECT_LE(shown.size(), pane->VisibleLineCount() + 1);
        EXPECT_EQ(shown.last(), lines[first + shown.size() - 1]);
        EXPECT_EQ(text->cursorPosition(), 0); // the top line, the cursor being out of sight
    }
    EXPECT_EQ(iface->text(QAccessible::Description), pane->PositionText());
}

// Every item of the pane's menu has a mnemonic of its own, and the items of the pane's keys
// show them.
TEST_F(PaneTest, PaneMenuHasMnemonicsAndShowsThePanesKeys)
{
    TmqWomensHealthMRX control;
    QMenu* menu = control.ReportMenu();
    ASSERT_NE(menu, nullptr);
    QMap<QChar, QString> used;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            continue;
        const QString text = action->text();
        const qsizetype at = text.indexOf(u'&');
        ASSERT_GE(at, 0) << text.toStdString() << " has no mnemonic";
        const QChar key = text.at(at + 1).toLower();
        EXPECT_FALSE(used.contains(key)) << text.toStdString() << " and "
                                         << used.value(key).toStdString() << " share &" << key.toLatin1();
        used.insert(key, text);
    }
    const QKeySequence keys[] = {QKeySequence::Copy, QKeySequence::SelectAll,
                                 QKeySequence(QStringLiteral("Ctrl+F")),
                                 QKeySequence(QStringLiteral("F3")),
                                 QKeySequence(QStringLiteral("Shift+F3")),
                                 QKeySequence(QStringLiteral("Ctrl+G"))};
    for (const QKeySequence& key : keys) {
        const auto actions = menu->actions();
        EXPECT_TRUE(std::any_of(actions.cbegin(), actions.cend(),
                                [&](const QAction* a) { return a->shortcut() == key; }))
            << key.toString().toStdString() << " not shown in the menu";
    }
}

INSTANTIATE_TEST_SUITE_P(Looks, ShellFormsTest, ::testing::ValuesIn(A11y::kLooks),
                         A11y::LookName);

} // namespace
