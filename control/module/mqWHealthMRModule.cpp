#include "mqWHealthMRModule.h"

#include "mqWHealthMR1.h"

#include <atomic>

namespace {

std::atomic<int> gLocks{0};

} // namespace

// The plugin's instance function, which moc defines for Q_PLUGIN_METADATA: the factory the
// plugin loader hands out is the one DllGetClassObject gives.
extern "C" QObject* qt_plugin_instance();

HRESULT TmqWHealthMRFactory::CreateInstance(const QString& classId, QWidget* parent,
                                            QWidget** control) noexcept
{
    if (!control)
        return E_POINTER;
    *control = nullptr;
    if (classId.compare(mqWHealthMR::CLASS_mqWomensHealthMRX, Qt::CaseInsensitive) != 0)
        return CLASS_E_CLASSNOTAVAILABLE;
    try {
        *control = new TmqWomensHealthMRX(parent);
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT TmqWHealthMRFactory::LockServer(bool lock) noexcept
{
    if (lock)
        ++gLocks;
    else if (gLocks.load() > 0)
        --gLocks;
    return S_OK;
}

TmqWHealthMRFactory* TmqWHealthMRFactory::Instance()
{
    return qobject_cast<TmqWHealthMRFactory*>(qt_plugin_instance());
}

int TmqWHealthMRFactory::Locks()
{
    return gLocks.load();
}
