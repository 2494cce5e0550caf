#pragma once

// The control's module: its class factory (the plugin's instance, created once per load) and
// the count of factory locks that, with the live controls, keeps the module loaded.

#include "mqWHealthMR_TLB.h"

#include <QObject>

class TmqWHealthMRFactory final : public QObject, public IClassFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IID_IClassFactory_Text FILE "mqWHealthMR.json")
    Q_INTERFACES(IClassFactory)

public:
    HRESULT CreateInstance(const QString& classId, QWidget* parent,
                           QWidget** control) noexcept override;
    HRESULT LockServer(bool lock) noexcept override;

    // The one factory of the module.
    static TmqWHealthMRFactory* Instance();
    // Locks taken with LockServer and not yet released.
    static int Locks();
};
