#pragma once

// Registers the fixed criteria panels in the criteria dialog's table of panels.

void RegisterFixedPanels();
