// The criteria dialog with the report builder on each tab and editor, and the selection
// dialog, met with a screen reader, the keyboard alone, a large font and other palettes. Run
// by ctest at scale 1, 1.5 and 2.

#include "../general_retrieval/Criteria5Fixture.h"

#include "A11yChecks.h"
#include "FormLooks.h"
#include "mqComboBox.h"
#include "mqSelectDlg.h"
#include "mqWHealthMR2.h"
#include "mqWHealthMRUtil.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QListView>
#include <QTest>
#include <QTimer>

#include <functional>
#include <tuple>

void RegisterGeneralRetrievalPanel();

namespace {

using A11y::ExpectAccessible;
using A11y::Settle;
using A11y::TLook;

class FormsTest : public Criteria5Fixture, public ::testing::WithParamInterface<TLook>
{
protected:
    void SetUp() override
    {
        FLook = std::make_unique<A11y::TLookScope>(GetParam());
        Criteria5Fixture::SetUp();
        RegisterGeneralRetrievalPanel();
        Session.SetLines(kRpcListrpds, {"Lists or counts patients or procedures by the "
                                        "criteria chosen."});
        Session.SetLines(kRpcSrclist, {"56^EAST", "12^NORTH", "34^SOUTH", "007^WEST"});
    }
    void TearDown() override
    {
        UnregisterCriteriaPanel(QStringLiteral("frCriteria5"));
        Criteria5Fixture::TearDown();
        FLook.reset();
    }

    // Runs the criteria dialog with the builder and calls action once it shows.
    void RunBuilder(const std::function<void(TfrmReportCriteria*, TfrCriteria5*)>& action)
    {
        QStringList lines;
        bool shown = false;
        QTimer::singleShot(0, [&] {
            shown = true;
            TfrmReportCriteria* d = CurrentCriteriaDialog();
            ASSERT_NE(d, nullptr);
            auto* panel = dynamic_cast<TfrCriteria5*>(d->PanelWidget());
            ASSERT_NE(panel, nullptr);
            action(d, panel);
            d->done(QDialog::Rejected);
        });
        QTimer::singleShot(60000, [] {
            if (TfrmReportCriteria* open = CurrentCriteriaDialog())
                open->done(QDialog::Rejected);
        });
        ExecuteCriteriaDialog(lines, 9, QStringLiteral("frCriteria5"));
        EXPECT_TRUE(shown);
    }

    QString Where(const QString& view) const { return FLook->Where(view); }

    std::unique_ptr<A11y::TLookScope> FLook;
};

TEST_P(FormsTest, BuilderTabsAndEditors)
{
    RunBuilder([&](TfrmReportCriteria* d, TfrCriteria5* panel) {
        auto* pages = panel->findChild<QTabWidget*>(QStringLiteral("pgGR"));
        auto* types = panel->findChild<TFMRadioGroup*>(QStringLiteral("rgReportType"));
        // At full size the dialog shows the Report Type tab and the summary without scrolling;
        // it is never smaller than designed.
        const bool fullSize = QGuiApplication::primaryScreen()->devicePixelRatio() == 1.0;
        auto expectUnscrolled = [&](const QString& view) {
            Settle();
            if (fullSize)
                EXPECT_EQ(A11y::ScrollNeeded(d), QStringList()) << view.toStdString();
        };
        EXPECT_GE(d->width(), 547);
        EXPECT_GE(d->height(), 530);
        pages->setCurrentIndex(0);
        ExpectAccessible(d, Where(QStringLiteral("Report Type tab, patients")));
        expectUnscrolled(Where(QStringLiteral("Report Type tab, patients")));
        for (int i = 1; i < pages->count(); ++i) {
            if (!pages->isTabVisible(i))
                continue;
            pages->setCurrentIndex(i);
            ExpectAccessible(d, Where(pages->tabText(i) + QStringLiteral(" tab")));
        }
        // Each kind of screen item brings its own editor.
        pages->setCurrentWidget(panel->findChild<QWidget*>(QStringLiteral("tsScreen")));
        auto* items = panel->findChild<TmqListBox*>(QStringLiteral("lbScreenItems"));
        for (int i = 0; i < items->Count(); ++i) {
            items->SetItemIndex(i);
            emit items->OnClick();
            ExpectAccessible(d, Where(QStringLiteral("Screen Criteria tab, item ") +
                                      items->GetDisplayText(i)));
        }
        // Procedures bring the count type and the visit dates.
        pages->setCurrentIndex(0);
        Messages.SetDefaultAnswer(true);
        types->SelectByCode(QStringLiteral("R"));
        QCoreApplication::processEvents();
        ExpectAccessible(d, Where(QStringLiteral("Report Type tab, procedures")));
        expectUnscrolled(Where(QStringLiteral("Report Type tab, procedures")));
        EXPECT_TRUE(panel->findChild<QWidget*>(QStringLiteral("rgCountType"))->isVisible());
        pages->setCurrentWidget(panel->findChild<QWidget*>(QStringLiteral("tsSummary")));
        expectUnscrolled(Where(QStringLiteral("Summary tab")));
    });
}

TEST_P(FormsTest, SelectionDialog)
{
    for (const QStringList& lines :
         {QStringList{"12^NORTH"}, QStringList{"ALL^All Communities"}}) {
        TfrmSelectDlg dlg;
        dlg.Setup(QStringLiteral("ZEMOWHRP SRCLIST^9999999.05"),
                  QStringLiteral("All Communities"),
                  QStringLiteral("Community Selection Dialog"), lines);
        dlg.show();
        ExpectAccessible(&dlg, Where(QStringLiteral("selection dialog with ") + lines[0]));
    }
}

class KeyboardTest : public Criteria5Fixture
{
};

// Space toggles the check mark of the current line in every list of the builder, and the
// lists give assistive technology their lines and the current one.
TEST_F(KeyboardTest, SpaceTogglesCheckMarksAndListsExposeTheirLines)
{
    A11y::Activate();
    Panel->show();
    QApplication::setActiveWindow(Panel.get());
    Messages.SetDefaultAnswer(true);
    const std::pair<const char*, const char*> lists[] = {
        {"tsScreen", "lbScreenItems"}, {"tsPrint", "lbPrintItems"}, {"tsSort", "lbSortItems"}};
    for (const auto& [tab, name] : lists) {
        ShowTab(tab);
        TmqListBox* list = List(name);
        ASSERT_GE(list->Count(), 2) << name;
        list->setFocus();
        list->SetItemIndex(1);
        const bool before = list->GetChecked(1);
        QTest::keyClick(list, Qt::Key_Space);
        EXPECT_NE(list->GetChecked(1), before) << name;

        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->text(QAccessible::Name).isEmpty(), false) << name;
        ASSERT_GE(iface->childCount(), list->Count()) << name;
        QAccessibleInterface* line = iface->child(1);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->text(QAccessible::Name), list->GetDisplayText(1)) << name;
        EXPECT_TRUE(line->state().focused || line->state().selected) << name;
        EXPECT_TRUE(line->state().checkable) << name;
    }
}

// In the selection dialog Enter in the entry box adds the entry and Delete in the chosen
// list removes the chosen line: no mouse is needed.
TEST_F(KeyboardTest, SelectionDialogAddsAndRemovesByKeys)
{
    Session.SetLines(kRpcSrclist, {"56^EAST", "12^NORTH", "34^SOUTH", "007^WEST"});
    TfrmSelectDlg dlg;
    dlg.Setup(QStringLiteral("ZEMOWHRP SRCLIST^9999999.05"), QStringLiteral("All Communities"),
              QStringLiteral("Community Selection Dialog"), {});
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    auto* combo = dlg.findChild<TmqComboBox*>(QStringLiteral("mqComboBox2"));
    auto* chosen = dlg.findChild<TmqListBox*>(QStringLiteral("mqListBox1"));
    combo->EditBox()->setFocus();
    QTest::keyClicks(combo->EditBox(), QStringLiteral("NORTH"));
    QTest::keyClick(combo->EditBox(), Qt::Key_Return);
    EXPECT_EQ(dlg.SelectedLines(), QStringList{"12^NORTH"});
    chosen->setFocus();
    chosen->SetItemIndex(0);
    chosen->SetSelected(0, true);
    QTest::keyClick(chosen, Qt::Key_Delete);
    EXPECT_EQ(dlg.SelectedLines(), QStringList());
}

// The saved definitions' list names each definition whole with its owner, its popup as wide
// as its longest line; after a pick the box shows the definition's name.
TEST_F(KeyboardTest, SavedDefinitionsShowTheirNamesWholeWithTheirOwners)
{
    Panel->show();
    const int mine = AddSaved();
    FakeDefinitionServer::TEntry theirs = *Server->Entry(QString::number(mine));
    theirs.ReportName = QStringLiteral("Pregnant patients of every community by case manager, "
                                       "with their last procedure and its result");
    theirs.Owner = 2;
    const int other = Server->AddEntry(theirs);
    PickSaved(other);
    auto* box = Get<TFMComboBox>("cbExRepDef");
    EXPECT_EQ(box->currentText(), theirs.ReportName);
    ASSERT_EQ(box->count(), 2);
    int widest = 0;
    for (const auto& [ien, name, owner] :
         {std::tuple{mine, QStringLiteral("Pregnant patients by community"), "USER,1"},
          std::tuple{other, theirs.ReportName, "USER,2"}}) {
        const QString line = box->ListText(box->SelectByIEN(ien));
        EXPECT_TRUE(line.startsWith(name)) << line.toStdString();
        EXPECT_TRUE(line.endsWith(QLatin1String(owner))) << line.toStdString();
        widest = std::max(widest, box->view()->fontMetrics().horizontalAdvance(line));
    }
    box->showPopup();
    EXPECT_GE(box->view()->viewport()->width(), widest);
    box->hidePopup();
}

// Every entry of the selection dialog's lists shows whole once its page has come, also with the
// scroll bar that a long list brings (a name that filled the line to the pixel was cut).
TEST_F(KeyboardTest, SelectionDialogShowsEveryEntryWhole)
{
    QStringList lines{"12^MAMMOGRAM 3D SCREENING", "13^CERVICAL CONE BIOPSY"};
    for (int i = 0; i < 40; ++i)
        lines << QStringLiteral("%1^ENTRY %1").arg(i + 100);
    Session.SetLines(kRpcSrclist, lines);
    TfrmSelectDlg dlg;
    dlg.Setup(QStringLiteral("ZEMOWHRP SRCLIST^9002086.2"), QStringLiteral("All Procedures"),
              QStringLiteral("Procedure Selection Dialog"), {"ALL^All Procedures"});
    dlg.show();
    Settle();
    const QListView* view = dlg.findChild<TmqComboBox*>(QStringLiteral("mqComboBox2"))->ListView();
    ASSERT_TRUE(view->verticalScrollBar()->isVisible());
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    const QFontMetricsF fm(view->font());
    for (int i = 0; i < view->model()->rowCount(); ++i) {
        const QString text = view->model()->index(i, 0).data().toString();
        EXPECT_LE(fm.horizontalAdvance(text) + 2 * margin,
                  view->visualRect(view->model()->index(i, 0)).width())
            << text.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Looks, FormsTest, ::testing::ValuesIn(A11y::kLooks), A11y::LookName);

} // namespace
