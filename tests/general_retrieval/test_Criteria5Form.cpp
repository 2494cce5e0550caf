/*
 * Checks that the registered factory builds the panel with its tabs in the right order. The panel
 * is registered, looked up by name and created, and then its tab widget is compared with a table
 * of object names and captions.
 */
#include "HostFixture.h"
#include "mqCriteriaPanel.h"
#include "mqfrCriteria5.h"

#include <QTabWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

class Criteria5FormTest : public HostFixture
{
};

// The panel is found by its name in the dialog's table and shows the five tabs in order.
TEST_F(Criteria5FormTest, RegisteredWithItsFiveTabs)
{
    // Removed first, so the lookup below can succeed only through the registration on the next
    // line.
    UnregisterCriteriaPanel("frCriteria5");
    RegisterGeneralRetrievalPanel();
    // Registered as frCriteria5 and looked up in capitals: the lookup ignores case.
    const TCriteriaPanelFactory factory = CriteriaPanelFactory("FRCRITERIA5");
    ASSERT_TRUE(factory);
    // The panel gets no parent, so the unique_ptr has to own it.
    std::unique_ptr<QWidget> widget(factory(nullptr));
    ASSERT_NE(dynamic_cast<ICriteriaPanel*>(widget.get()), nullptr);
    EXPECT_EQ(widget->objectName(), "frCriteria5");

    auto* pages = widget->findChild<QTabWidget*>("pgGR");
    ASSERT_NE(pages, nullptr);
    const std::pair<const char*, const char*> tabs[] = {{"tsGeneral", "Report Type"},
                                                        {"tsScreen", "Screen Criteria"},
                                                        {"tsPrint", "Print Fields"},
                                                        {"tsSort", "Sort Field"},
                                                        {"tsSummary", "Summary"}};
    ASSERT_EQ(pages->count(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(pages->widget(i)->objectName(), tabs[i].first) << i;
        EXPECT_EQ(pages->tabText(i), tabs[i].second) << i;
        EXPECT_TRUE(pages->isTabVisible(i)) << tabs[i].first;
    }
    EXPECT_EQ(pages->currentIndex(), 0);
}

} // namespace
