// The module's entry points. They never throw: every failure is a result code.
//
// Registration writes three groups of the class registry: the class (description, ProgID,
// in-process server with its threading model, control, misc status, toolbox bitmap, type
// library and version), the ProgID (description and class id) and the type library (help
// string, module, flags, help folder). The standard part is written and saved first; only
// when that succeeded is the in-process server set to the module's canonical file name. A
// write that fails puts back what the groups held before, so nothing is left half-written.

#include "mqWHealthMR1.h"
#include "mqWHealthMRModule.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <dlfcn.h>

#include <utility>
#include <vector>

extern "C" {
Q_DECL_EXPORT HRESULT DllGetClassObject(const char* classId, const char* interfaceId,
                                        void** object) noexcept;
Q_DECL_EXPORT HRESULT DllCanUnloadNow() noexcept;
Q_DECL_EXPORT HRESULT DllRegisterServer() noexcept;
Q_DECL_EXPORT HRESULT DllUnregisterServer() noexcept;
}

namespace {

using namespace mqWHealthMR;

// The file the dynamic loader opened this module from, as it names it (a symbolic link stays
// a link); canonical: with every link resolved.
QString LoadedFileName()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&DllRegisterServer), &info) || !info.dli_fname)
        return {};
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteFilePath();
}

QString ModuleFileName()
{
    const QString loaded = LoadedFileName();
    return loaded.isEmpty() ? QString() : QFileInfo(loaded).canonicalFilePath();
}

QStringList Groups()
{
    return {ClassKey(), QString(ProgID), TypeLibKey()};
}

// What the groups hold, to be put back when a write fails.
using TSnapshot = std::vector<std::pair<QString, QVariant>>;

TSnapshot TakeSnapshot(QSettings& settings)
{
    TSnapshot snapshot;
    for (const QString& group : Groups()) {
        settings.beginGroup(group);
        const QStringList keys = settings.allKeys();
        for (const QString& key : keys)
            snapshot.emplace_back(group + QLatin1Char('/') + key, settings.value(key));
        settings.endGroup();
    }
    return snapshot;
}

void PutBack(QSettings& settings, const TSnapshot& snapshot)
{
    for (const QString& group : Groups())
        settings.remove(group);
    for (const auto& [key, value] : snapshot)
        settings.setValue(key, value);
    settings.sync();
}

bool Save(QSettings& settings)
{
    settings.sync();
    return settings.status() == QSettings::NoError;
}

void WriteStandardPart(QSettings& settings, const QString& fileName)
{
    const QString cls = ClassKey() + QLatin1Char('/');
    settings.setValue(cls + QStringLiteral("Default"), QString(ClassHelpString));
    settings.setValue(cls + QStringLiteral("ProgID/Default"), QString(ProgID));
    settings.setValue(cls + QStringLiteral("InprocServer32/Default"), fileName);
    settings.setValue(cls + QStringLiteral("InprocServer32/ThreadingModel"),
                      QString(ThreadingModel));
    settings.setValue(cls + QStringLiteral("Control/Default"), QString());
    settings.setValue(cls + QStringLiteral("MiscStatus/Default"), MiscStatus);
    settings.setValue(cls + QStringLiteral("ToolboxBitmap32/Default"),
                      QStringLiteral("%1,%2").arg(fileName).arg(ToolboxBitmap));
    settings.setValue(cls + QStringLiteral("TypeLib/Default"), QString(LIBID_mqWHealthMR));
    settings.setValue(cls + QStringLiteral("Version/Default"), QString(LibVersion));

    const QString prog = QString(ProgID) + QLatin1Char('/');
    settings.setValue(prog + QStringLiteral("Default"), QString(ClassHelpString));
    settings.setValue(prog + QStringLiteral("CLSID/Default"), QString(CLASS_mqWomensHealthMRX));

    const QString lib = TypeLibKey() + QLatin1Char('/');
    settings.setValue(lib + QStringLiteral("Default"), QString(LibHelpString));
    settings.setValue(lib + QStringLiteral("0/linux/Default"), fileName);
    settings.setValue(lib + QStringLiteral("FLAGS/Default"), 0);
    settings.setValue(lib + QStringLiteral("HELPDIR/Default"), QFileInfo(fileName).path());
}

HRESULT Register()
{
    // Step 1: the module's own file name, canonical.
    const QString fileName = ModuleFileName();
    if (fileName.isEmpty())
        return E_FAIL;
    QSettings settings(ClassRegistryFileName(), QSettings::IniFormat);
    if (!settings.isWritable())
        return E_FAIL;
    const TSnapshot before = TakeSnapshot(settings);
    // Step 2: the standard part, which names the module as the loader does.
    WriteStandardPart(settings, LoadedFileName());
    if (!Save(settings)) {
        PutBack(settings, before);
        return E_FAIL;
    }
    // Step 3: the in-process server, only after the standard part succeeded.
    settings.setValue(ServerPathKey(), fileName);
    if (!Save(settings)) {
        PutBack(settings, before);
        return E_FAIL;
    }
    return S_OK;
}

HRESULT Unregister()
{
    QSettings settings(ClassRegistryFileName(), QSettings::IniFormat);
    if (!settings.isWritable())
        return E_FAIL;
    const TSnapshot before = TakeSnapshot(settings);
    for (const QString& group : Groups())
        settings.remove(group);
    if (!Save(settings)) {
        PutBack(settings, before);
        return E_FAIL;
    }
    return S_OK;
}

} // namespace

HRESULT DllGetClassObject(const char* classId, const char* interfaceId, void** object) noexcept
{
    try {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (!classId ||
            QLatin1StringView(classId).compare(CLASS_mqWomensHealthMRX, Qt::CaseInsensitive) != 0)
            return CLASS_E_CLASSNOTAVAILABLE;
        if (!interfaceId ||
            QLatin1StringView(interfaceId) != QLatin1StringView(IID_IClassFactory_Text))
            return E_NOINTERFACE;
        IClassFactory* factory = TmqWHealthMRFactory::Instance();
        if (!factory)
            return E_FAIL;
        *object = factory;
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT DllCanUnloadNow() noexcept
{
    return TmqWomensHealthMRX::InstanceCount() == 0 && TmqWHealthMRFactory::Locks() == 0 ? S_OK
                                                                                         : S_FALSE;
}

HRESULT DllRegisterServer() noexcept
{
    try {
        return Register();
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT DllUnregisterServer() noexcept
{
    try {
        return Unregister();
    } catch (...) {
        return E_FAIL;
    }
}
