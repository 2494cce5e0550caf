#include "mqPanelRegistry.h"

#include "mqCriteriaPanel.h"
#include "mqfrCriteria1.h"

void RegisterFixedPanels()
{
    RegisterCriteriaPanel(QStringLiteral("frCriteria1"),
                          [](QWidget* parent) -> QWidget* { return new TfrCriteria1(parent); });
}
