/*
 * Enters the criteria panels in a table by name, each with a function that builds the panel for a
 * given parent.
 */
#include "mqPanelRegistry.h"

#include "mqCriteriaPanel.h"
#include "mqfrCriteria1.h"
#include "mqfrCriteria2.h"
#include "mqfrCriteria3.h"
#include "mqfrCriteria4.h"

namespace {

// One signature for every panel type lets each instance be registered as a function pointer.
template <typename TPanel> QWidget* MakePanel(QWidget* parent)
{
    return new TPanel(parent);
}

} // namespace

void RegisterFixedPanels()
{
    RegisterCriteriaPanel(QStringLiteral("frCriteria1"), &MakePanel<TfrCriteria1>);
    RegisterCriteriaPanel(QStringLiteral("frCriteria2"), &MakePanel<TfrCriteria2>);
    RegisterCriteriaPanel(QStringLiteral("frCriteria3"), &MakePanel<TfrCriteria3>);
    RegisterCriteriaPanel(QStringLiteral("frCriteria4"), &MakePanel<TfrCriteria4>);
}
