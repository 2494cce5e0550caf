/*
 * Finds, checks and loads the plugin module that serves a control's class, with an INI file as the
 * registry. CreateControlByClassId looks the class up, has the shipped module register itself when
 * the viewer's class has no entry, and looks again before it loads anything. It and RegisterModule
 * both pass the file through CheckModule first, so a module's code runs only after its metadata
 * matched. Failures come back as false or nullptr with a text in *error, which must not be null.
 */
#include "ClassRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QLibrary>
#include <QPluginLoader>
#include <QSettings>

namespace {

using namespace mqWHealthMR;

// Whether fileName is a plugin of the control's factory serving classId, from its metadata.
bool CheckModule(const QString& fileName, const QString& classId, QString* error)
{
    if (!QFileInfo(fileName).isFile()) {
        *error = QStringLiteral("The control's module %1 does not exist.").arg(fileName);
        return false;
    }
    // metaData() does not load the library. A file that is no Qt plugin gives an empty object, so
    // the IID comparison fails and it is refused like a foreign module.
    const QJsonObject meta = QPluginLoader(fileName).metaData();
    const bool ours =
        meta.value(QStringLiteral("IID")).toString() == QLatin1String(IID_IClassFactory_Text) &&
        meta.value(QStringLiteral("MetaData"))
                .toObject()
                .value(QStringLiteral("ClassId"))
                .toString()
                .compare(classId, Qt::CaseInsensitive) == 0;
    if (!ours)
        *error = QStringLiteral("%1 is not the module of the class %2; it was not loaded.")
                     .arg(fileName, classId);
    return ours;
}

QString ResultText(HRESULT code)
{
    // The unsigned cast and the zero fill give eight hex digits for each code, such as 0x80004005,
    // where a signed value would print with a minus.
    return QStringLiteral("0x%1").arg(static_cast<quint32>(code), 8, 16, QLatin1Char('0'));
}

} // namespace

QString RegisteredFileName(const QString& classId)
{
    const QSettings registry(ClassRegistryFileName(), QSettings::IniFormat);
    // A missing key yields an invalid QVariant, whose string is empty; callers take that as not
    // registered.
    return registry.value(QStringLiteral("CLSID/%1/InprocServer32/Default").arg(classId))
        .toString();
}

QString ShippedModuleFileName()
{
#ifdef WHMR_INSTALLED_MODULE
    return QStringLiteral(WHMR_INSTALLED_MODULE); // a package installs it in a folder of its own
#else
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("mqWHealthMR.so"));
#endif
}

bool RegisterModule(const QString& fileName, bool unregister, QString* error)
{
    if (!CheckModule(fileName, CLASS_mqWomensHealthMRX, error))
        return false;
    QLibrary library(fileName);
    const char* name = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    using TEntry = HRESULT (*)();
    // resolve() loads the library on demand and returns null both when that fails and when the
    // symbol is missing. The library stays loaded after the QLibrary object goes.
    const auto entry = reinterpret_cast<TEntry>(library.resolve(name));
    if (!entry) {
        *error = QStringLiteral("%1 cannot be loaded: %2").arg(fileName, library.errorString());
        return false;
    }
    const HRESULT code = entry();
    if (code != S_OK) {
        *error = QStringLiteral("%1 of %2 failed (%3); the class registry %4 is unchanged.")
                     .arg(QLatin1String(name), fileName, ResultText(code), ClassRegistryFileName());
        return false;
    }
    return true;
}

QWidget* CreateControlByClassId(const QString& classId, QWidget* parent, QString* error)
{
    QString fileName = RegisteredFileName(classId);
    // Only the viewer's class has a shipped module to fall back on; another class without an entry
    // ends at the message below.
    if (fileName.isEmpty() && classId.compare(CLASS_mqWomensHealthMRX, Qt::CaseInsensitive) == 0) {
        QString why;
        if (!RegisterModule(ShippedModuleFileName(), false, &why)) {
            *error = QStringLiteral("The viewer control is not registered and could not be "
                                    "registered: %1")
                         .arg(why);
            return nullptr;
        }
        // Read again because the path used is the one the entry point wrote.
        fileName = RegisteredFileName(classId);
    }
    if (fileName.isEmpty()) {
        *error = QStringLiteral("The class %1 is not registered.").arg(classId);
        return nullptr;
    }
    QString why;
    if (!CheckModule(fileName, classId, &why)) {
        *error = QStringLiteral("The class registry %1 names a module for the viewer control "
                                "that cannot be used: %2\nRun \"whmr --register\" to register "
                                "the module shipped with whmr.")
                     .arg(ClassRegistryFileName(), why);
        return nullptr;
    }
    // Destroying the loader does not unload the plugin, so the control's code stays in place after
    // the return.
    QPluginLoader loader(fileName);
    auto* factory = qobject_cast<IClassFactory*>(loader.instance());
    if (!factory) {
        *error = QStringLiteral("The viewer control's module %1 cannot be loaded: %2")
                     .arg(fileName, loader.errorString());
        return nullptr;
    }
    QWidget* control = nullptr;
    const HRESULT code = factory->CreateInstance(classId, parent, &control);
    // A factory that reports S_OK but hands out no control counts as failed too.
    if (code != S_OK || !control) {
        *error = QStringLiteral("The viewer control's module %1 could not create the control "
                                "(%2).")
                     .arg(fileName, ResultText(code));
        return nullptr;
    }
    return control;
}
