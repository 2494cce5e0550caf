/*
 * Runs both registrations under one once_flag; concurrent callers wait, later calls do nothing.
 */
#include "mqPanelLibraries.h"

#include "mqPanelRegistry.h"
#include "mqfrCriteria5.h"

#include <mutex>

void RegisterPanelLibraries()
{
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterFixedPanels();
        RegisterGeneralRetrievalPanel();
    });
}
