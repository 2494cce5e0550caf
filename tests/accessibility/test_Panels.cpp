// The criteria dialog with each fixed panel below the report type's description, met with a
// screen reader, the keyboard alone, a large font and other palettes. Run by ctest at scale 1,
// 1.5 and 2.

#include "FormLooks.h"
#include "HostFixture.h"
#include "mqCriteriaPanel.h"
#include "mqFMComponents.h"
#include "mqPanelRegistry.h"
#include "mqWHealthMR2.h"
#include "mqWHealthMRUtil.h"

#include <QScrollArea>
#include <QTabWidget>
#include <QTimer>

namespace {

class PanelsTest : public HostFixture, public ::testing::WithParamInterface<A11y::TLook>
{
protected:
    void SetUp() override
    {
        FLook = std::make_unique<A11y::TLookScope>(GetParam());
        HostFixture::SetUp();
        RegisterFixedPanels();
        Session.SetLines(kRpcListrpds,
                         {"Counts the procedures of the chosen types done in the chosen "
                          "communities between two dates, by age group.",
                          "A second line of the description."});
        Session.SetLines(kRpcSnaplist, {"4^Register snapshot 2026-03-20 09:00^MAR 20, 2026"});
        Session.SetLines(kRpcFmlister, {"4^Register snapshot 2026-03-20 09:00^MAR 20, 2026@09:00",
                                        "2^Register snapshot 2026-06-18 09:00^JUN 18, 2026@09:00"});
    }
    void TearDown() override
    {
        HostFixture::TearDown();
        FLook.reset();
    }

    std::unique_ptr<A11y::TLookScope> FLook;
};

// Each panel in the dialog: every control named and in screen order, no text cut, nothing to
// scroll at full size, mnemonics present and unique, every text readable.
TEST_P(PanelsTest, CriteriaDialogWithEachPanel)
{
    for (const char* name : {"frCriteria1", "frCriteria2", "frCriteria3", "frCriteria4"}) {
        const QString view = FLook->Where(QString::fromLatin1(name));
        bool shown = false;
        QTimer::singleShot(0, [&] {
            TfrmReportCriteria* d = CurrentCriteriaDialog();
            ASSERT_NE(d, nullptr);
            shown = d->PanelWidget() != nullptr;
            A11y::ExpectAccessible(d, view);
            // The panels' other tabs (communities, case managers) as well.
            for (auto* pages : d->findChildren<QTabWidget*>())
                for (int i = 0; i < pages->count(); ++i)
                    if (i != pages->currentIndex() || i == 0) {
                        pages->setCurrentIndex(i);
                        A11y::ExpectAccessible(d, view + QStringLiteral(", tab ") +
                                                      pages->tabText(i));
                    }
            EXPECT_EQ(A11y::ScrollNeeded(d), QStringList()) << view.toStdString();
            EXPECT_FALSE(d->windowFlags() &
                         (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint))
                << view.toStdString();
            // A window manager that minimises it anyway gets it back at once.
            d->setWindowState(Qt::WindowMinimized);
            A11y::Settle();
            EXPECT_FALSE(d->isMinimized()) << view.toStdString();
            d->done(QDialog::Rejected);
        });
        QStringList lines;
        ExecuteCriteriaDialog(lines, 1, QString::fromLatin1(name));
        EXPECT_TRUE(shown) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Looks, PanelsTest, ::testing::ValuesIn(A11y::kLooks), A11y::LookName);

} // namespace
