#pragma once

// Registers the fixed criteria panels in the criteria dialog's table of panels; the control
// calls it when it is created (RegisterPanelLibraries).

void RegisterFixedPanels();
