#pragma once

// Fills the criteria dialog's table of panels with every panel library's panels, once per
// process. The control calls it when it is created, so every host of the control finds the
// panels its report types name; a new panel library adds its registration here.

void RegisterPanelLibraries();
