#pragma once

// The host's side of the class registry: controls created by class id. The registry names the
// module serving a class; a module is loaded only after its plugin metadata, read from the
// file without running it, shows that it serves that class.

#include "mqWHealthMR_TLB.h"

#include <QString>

class QWidget;

// The control's module shipped beside the program (in its package's folder when installed).
QString ShippedModuleFileName();

// The module the registry names for classId; empty when the class is not registered.
QString RegisteredFileName(const QString& classId);

// Registers (or unregisters) the module in fileName by its own entry point; false with a
// reason when the file is not the control's module or the entry point fails.
bool RegisterModule(const QString& fileName, bool unregister, QString* error);

// A new control of the class as a child of parent. When the class is not registered, the
// module shipped beside the program registers it first. nullptr with a reason when the
// registry names a missing or foreign file or the factory refuses.
QWidget* CreateControlByClassId(const QString& classId, QWidget* parent, QString* error);
