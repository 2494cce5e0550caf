// The general retrieval panel in the application's criteria dialog against a real server:
// what the panel files is read back from the database itself.

#include "E2eCriteria.h"
#include "mqFMComponents.h"
#include "mqMString.h"
#include "mqWHealthMR2.h"
#include "mqfrCriteria5.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>

#include <functional>

namespace {

constexpr int kGeneralRetrieval = 6;
// The demonstration's saved definition of patients: fields 1, 2 and 5 of widths 30, 10, 20.
const QString kSavedPatients = QStringLiteral("1");

class E2eGeneralRetrievalTest : public E2eSuite<200>
{
protected:
    // Opens the criteria dialog of General Retrieval; act runs on its panel and closes the
    // dialog with OK or Cancel.
    void Define(TViewer& viewer, const std::function<void(TfrmReportCriteria*, TfrCriteria5*)>& act)
    {
        viewer.Select(viewer.LineOf(kGeneralRetrieval));
        WhenModal([act](QWidget* w) {
            auto* dialog = qobject_cast<TfrmReportCriteria*>(w);
            auto* panel = dialog ? qobject_cast<TfrCriteria5*>(dialog->PanelWidget()) : nullptr;
            if (!panel) {
                ADD_FAILURE() << "not the general retrieval panel";
                w->close();
                return;
            }
            act(dialog, panel);
        });
        QTest::mouseClick(viewer.Button("btnDCriteria"), Qt::LeftButton);
    }

    // Clicks the tab as a user does.
    static void ClickTab(QWidget* panel, const char* name)
    {
        auto* pages = In<QTabWidget>(panel, "pgGR");
        QTabBar* bar = pages->tabBar();
        const int i = pages->indexOf(In<QWidget>(panel, name));
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
    }
    // Clicks line i of the list; on its check box too when check.
    static void ClickLine(TmqListBox* list, int i, bool check)
    {
        const QRect r = list->visualItemRect(list->item(i));
        const QPoint where = check ? QPoint(r.left() + 10, r.center().y()) : r.center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, where);
    }
    static int LineOfID(TmqListBox* list, const QString& id)
    {
        for (int i = 0; i < list->Count(); ++i)
            if (list->GetStrID(i) == id)
                return i;
        return -1;
    }

    QString Entry(const QString& ien, const QString& node) const
    {
        return Server->Eval(QStringLiteral("$get(^ZEMO(9002086.88,%1,%2))").arg(ien, node));
    }
    bool EntryExists(const QString& ien) const
    {
        return Server->Eval(QStringLiteral("$data(^ZEMO(9002086.88,%1))").arg(ien)) != "0";
    }
};

TEST_F(E2eGeneralRetrievalTest, NewDefinitionFiledAtOnceAndDeletedByCancel)
{
    TViewer viewer(Broker);
    QString ien;
    Define(viewer, [&](TfrmReportCriteria* dialog, TfrCriteria5* panel) {
        EXPECT_EQ(In<QTabWidget>(panel, "pgGR")->count(), 5);
        ClickTab(panel, "tsPrint");
        ien = panel->TmpFileIEN();
        ASSERT_FALSE(ien.isEmpty());
        auto* print = In<TmqListBox>(panel, "lbPrintItems");
        const int name = LineOfID(print, "1");
        ASSERT_GE(name, 0);
        ClickLine(print, name, true);
        EXPECT_TRUE(print->GetChecked(name));
        In<QSpinBox>(panel, "spnWidth")->setValue(25);
        QTest::mouseClick(In<QPushButton>(panel, "btnSaveValue"), Qt::LeftButton);
        EXPECT_EQ(Entry(ien, "\"P\",1"), "1^25");
        EXPECT_EQ(In<QLabel>(panel, "pnlTW")->text(), "    Total Report Width: 27");

        ClickTab(panel, "tsSort");
        auto* sort = In<TmqListBox>(panel, "lbSortItems");
        const int community = LineOfID(sort, "202");
        ClickLine(sort, community, false);
        EXPECT_EQ(In<QLabel>(panel, "lblSortBy")->text(), "Community");
        EXPECT_EQ(Piece(Entry(ien, "0"), "^", 7, 8), "202^Community");
        ClickTab(panel, "tsGeneral");
        EXPECT_EQ(panel->TmpFileIEN(), ien); // one entry for the whole run

        QTest::mouseClick(dialog->findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
    });
    ASSERT_FALSE(ien.isEmpty());
    EXPECT_FALSE(EntryExists(ien));
    EXPECT_TRUE(ErrorBoxes().isEmpty()) << ErrorBoxes().join(" | ").toStdString();
}

TEST_F(E2eGeneralRetrievalTest, SavedDefinitionShownAndNotDeletedByCancel)
{
    const QString before = Entry(kSavedPatients, "0");
    ASSERT_TRUE(before.contains("Pregnant patients by community")) << before.toStdString();
    TViewer viewer(Broker);
    Define(viewer, [&](TfrmReportCriteria* dialog, TfrCriteria5* panel) {
        In<TFMRadioGroup>(panel, "rgReportDef")->SelectByCode("U");
        auto* box = In<TFMComboBox>(panel, "cbExRepDef");
        const int i = box->SelectByIEN(kSavedPatients);
        ASSERT_GE(i, 0);
        box->setCurrentIndex(i);
        emit box->activated(i);
        EXPECT_EQ(In<QLineEdit>(panel, "edReportName")->text(), "Pregnant patients by community");
        ClickTab(panel, "tsPrint");
        auto* print = In<TmqListBox>(panel, "lbPrintItems");
        QStringList checked;
        for (int k = 0; k < print->Count(); ++k)
            if (print->GetChecked(k))
                checked << print->GetStrID(k);
        checked.sort();
        EXPECT_EQ(checked, (QStringList{"1", "2", "5"}));
        EXPECT_EQ(panel->TotalWidth(), 62);
        QTest::mouseClick(dialog->findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
    });
    EXPECT_TRUE(EntryExists(kSavedPatients));
    EXPECT_EQ(Piece(Entry(kSavedPatients, "0"), "^", 1, 8), Piece(before, "^", 1, 8));
}

} // namespace
