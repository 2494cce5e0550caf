// The module's entry points, called as a host calls them: through the dynamic loader, with
// the class registry in the test's own configuration home.

#include "ClassRegistry.h"
#include "HostFixture.h"
#include "mqWHealthMR_TLB.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibrary>
#include <QPluginLoader>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>

#include <unistd.h>

using namespace mqWHealthMR;

namespace {

using TEntry = HRESULT (*)();
using TGetClassObject = HRESULT (*)(const char*, const char*, void**);

// Each test begins with no registry file and reaches the module through Entry(), which resolves
// exported functions by name. Registry() and RegistryBytes() then look at the outcome in two ways:
// as settings, and as the raw file.
class RegistrationTest : public HostFixture
{
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        Session.SetLines(QStringLiteral("ZEMOWHRP LISTRPTS"), {"7^Workload^^^0^noCriteria"});
        QFile::remove(ClassRegistryFileName());
        // Only the file is absent, not its folder, so a failed registration cannot be put down to
        // a missing folder.
        QDir().mkpath(QFileInfo(ClassRegistryFileName()).path());
    }

    // Loads the module from fileName (default: beside the test) and resolves an entry point.
    template <typename T> T Entry(const char* name, const QString& fileName = {})
    {
        // resolve() loads the module first if needed. Destroying or redirecting a QLibrary does
        // not unload it, so a function pointer from an earlier call stays usable.
        FLibrary.setFileName(fileName.isEmpty() ? ShippedModuleFileName() : fileName);
        auto entry = reinterpret_cast<T>(FLibrary.resolve(name));
        EXPECT_NE(entry, nullptr) << name << ": " << FLibrary.errorString().toStdString();
        return entry;
    }
    static QString Registry(const QString& key)
    {
        // A missing key gives an empty string, which the tests below read as not registered.
        return QSettings(ClassRegistryFileName(), QSettings::IniFormat).value(key).toString();
    }
    static QByteArray RegistryBytes()
    {
        // Reads the file directly, past QSettings and its in-memory copy. A file that cannot be
        // opened gives an empty array.
        QFile file(ClassRegistryFileName());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QLibrary FLibrary;
};

} // namespace

TEST_F(RegistrationTest, RegisterWritesTheGroupsWithTheCanonicalPathThroughASymbolicLink)
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("linked.so"));
    // The module is loaded under the link's name, so code that stored the path it was loaded from
    // would write linked.so. The expected value is the link's target.
    ASSERT_TRUE(QFile::link(ShippedModuleFileName(), link));
    auto registerServer = Entry<TEntry>("DllRegisterServer", link);
    ASSERT_NE(registerServer, nullptr);
    ASSERT_EQ(registerServer(), S_OK);

    const QString module = QFileInfo(ShippedModuleFileName()).canonicalFilePath();
    const QString cls = ClassKey() + QLatin1Char('/');
    // Each pair is a key and the text it must hold after registration. Numbers are compared as
    // text too, since Registry() returns strings, which is why MiscStatus goes through
    // QString::number.
    const std::pair<QString, QString> expected[] = {
        {ServerPathKey(), module},
        {cls + "Default", ClassHelpString},
        {cls + "ProgID/Default", ProgID},
        {cls + "InprocServer32/ThreadingModel", ThreadingModel},
        {cls + "MiscStatus/Default", QString::number(MiscStatus)},
        {cls + "TypeLib/Default", LIBID_mqWHealthMR},
        {cls + "Version/Default", LibVersion},
        {QString(ProgID) + "/CLSID/Default", CLASS_mqWomensHealthMRX},
        {TypeLibKey() + "/Default", LibHelpString},
    };
    for (const auto& [key, value] : expected)
        EXPECT_EQ(Registry(key), value) << key.toStdString();
    EXPECT_FALSE(QFileInfo(Registry(ServerPathKey())).isSymLink());
}

TEST_F(RegistrationTest, UnregisterRemovesTheGroupsAndKeepsTheRest)
{
    // Written before registration, so the foreign entry has to survive both the registering and
    // the unregistering.
    QSettings(ClassRegistryFileName(), QSettings::IniFormat)
        .setValue(QStringLiteral("CLSID/{OTHER}/Default"), QStringLiteral("another class"));
    ASSERT_EQ(Entry<TEntry>("DllRegisterServer")(), S_OK);
    ASSERT_FALSE(Registry(ServerPathKey()).isEmpty());
    ASSERT_EQ(Entry<TEntry>("DllUnregisterServer")(), S_OK);

    // Created only after DllUnregisterServer has returned, to read the state it left behind.
    QSettings registry(ClassRegistryFileName(), QSettings::IniFormat);
    // allKeys() also lists keys in subgroups, so an empty list for ClassKey() covers
    // InprocServer32, MiscStatus and the other groups under it. Each beginGroup needs its
    // endGroup, or the next group would be looked up inside this one.
    for (const QString& group : {ClassKey(), QString(ProgID), TypeLibKey()}) {
        registry.beginGroup(group);
        EXPECT_TRUE(registry.allKeys().isEmpty()) << group.toStdString();
        registry.endGroup();
    }
    EXPECT_EQ(registry.value(QStringLiteral("CLSID/{OTHER}/Default")).toString(),
              QStringLiteral("another class"));
}

// A registry that cannot be written: E_FAIL, and the registry as it was, also as this
// process's settings see it.
TEST_F(RegistrationTest, ARegistryThatCannotBeWrittenAnswersEFailWithNothingWritten)
{
    auto registerServer = Entry<TEntry>("DllRegisterServer");
    ASSERT_NE(registerServer, nullptr);

    // A folder where the file should be: no account can write it.
    ASSERT_TRUE(QDir().mkpath(ClassRegistryFileName()));
    // The name is taken by a folder, so no file can be opened or put in its place, and this fails
    // for root as well.
    EXPECT_EQ(registerServer(), E_FAIL);
    // The folder must still be empty: a failed attempt may not leave a temporary or lock file in
    // it.
    EXPECT_TRUE(QDir(ClassRegistryFileName()).isEmpty());
    // QSettings objects for one file share their values within a process, so values that were set
    // but never reached the disk could still show up here.
    EXPECT_TRUE(Registry(ServerPathKey()).isEmpty());
    // rmdir removes only an empty folder. It has to go before the next part can create a real file
    // under the same name.
    ASSERT_TRUE(QDir().rmdir(ClassRegistryFileName()));

    // A read-only file (root writes any file, so only for other accounts).
    if (::geteuid() != 0) {
        // The temporary QSettings is destroyed at the end of the statement and writes the file, so
        // the bytes taken next already contain this entry.
        QSettings(ClassRegistryFileName(), QSettings::IniFormat)
            .setValue(QStringLiteral("CLSID/{OTHER}/Default"), QStringLiteral("kept"));
        const QByteArray before = RegistryBytes();
        QFile::setPermissions(ClassRegistryFileName(), QFile::ReadOwner);
        EXPECT_EQ(registerServer(), E_FAIL);
        EXPECT_EQ(Entry<TEntry>("DllUnregisterServer")(), E_FAIL);
        // A byte-for-byte comparison, so even a rewrite with the same entries in another order
        // would be noticed.
        EXPECT_EQ(RegistryBytes(), before);
        EXPECT_TRUE(Registry(ServerPathKey()).isEmpty());
        // Makes the file writable again, so that it does not stay read-only for whatever uses it
        // after this test.
        QFile::setPermissions(ClassRegistryFileName(), QFile::ReadOwner | QFile::WriteOwner);
    }
}

TEST_F(RegistrationTest, GetClassObjectGivesTheLoadersFactoryForTheClassOnly)
{
    auto get = Entry<TGetClassObject>("DllGetClassObject");
    ASSERT_NE(get, nullptr);
    // The entry point takes C strings, and copying the constant by its length into a QByteArray
    // gives a text that surely ends in a zero byte.
    const QByteArray cls =
        QByteArray(CLASS_mqWomensHealthMRX.data(), CLASS_mqWomensHealthMRX.size());
    // Starts as a non-null marker, so the null found after the refused call proves that the
    // function cleared it.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(get("{00000000-0000-0000-0000-000000000000}", IID_IClassFactory_Text, &object),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
    // The class is right and the interface unknown, which must give another error than an unknown
    // class.
    EXPECT_EQ(get(cls.constData(), "{00000000-0000-0000-0000-000000000000}", &object),
              E_NOINTERFACE);
    EXPECT_EQ(get(cls.constData(), IID_IClassFactory_Text, nullptr), E_POINTER);
    // The class id must also be accepted in lower case.
    ASSERT_EQ(get(cls.toLower().constData(), IID_IClassFactory_Text, &object), S_OK);
    QPluginLoader loader(ShippedModuleFileName());
    // Loaders for the same plugin file share one root object, so the entry point must hand out
    // that very factory and not a second one.
    EXPECT_EQ(object, qobject_cast<IClassFactory*>(loader.instance()));
}

TEST_F(RegistrationTest, UnloadIsRefusedWhileAControlOrAFactoryLockLives)
{
    auto canUnload = Entry<TEntry>("DllCanUnloadNow");
    ASSERT_NE(canUnload, nullptr);
    // S_OK means the module may be unloaded. This check gives the starting point: nothing is alive
    // or locked yet, so each S_FALSE below has a single cause.
    EXPECT_EQ(canUnload(), S_OK);

    QString error;
    QWidget* control = CreateControlByClassId(CLASS_mqWomensHealthMRX, nullptr, &error);
    ASSERT_NE(control, nullptr) << error.toStdString();
    EXPECT_EQ(canUnload(), S_FALSE);
    delete control;
    EXPECT_EQ(canUnload(), S_OK);

    // The temporary QPluginLoader is gone after this line, but its destructor does not unload the
    // plugin, so the factory pointer stays valid.
    auto* factory = qobject_cast<IClassFactory*>(QPluginLoader(ShippedModuleFileName()).instance());
    ASSERT_NE(factory, nullptr);
    // The control is already deleted, so only the lock can hold the module now. The lock is
    // released again below, and the answer must return to S_OK.
    factory->LockServer(true);
    EXPECT_EQ(canUnload(), S_FALSE);
    factory->LockServer(false);
    EXPECT_EQ(canUnload(), S_OK);
}

// Every identity the plugin metadata carries equals the type library's constant.
TEST(ModuleMetadata, EqualsTheTypeLibraryConstants)
{
    // metaData() reads the JSON embedded in the file without creating the plugin's root object. Qt
    // puts the interface id at the top level and the plugin's own data under "MetaData".
    const QJsonObject plugin = QPluginLoader(ShippedModuleFileName()).metaData();
    ASSERT_FALSE(plugin.isEmpty());
    EXPECT_EQ(plugin["IID"].toString(), IID_IClassFactory_Text);
    const QJsonObject m = plugin["MetaData"].toObject();
    const QJsonObject lib = m["TypeLibrary"].toObject();
    const QJsonObject dispatch = m["DefaultInterface"].toObject();
    const QJsonObject events = m["EventInterfaces"].toObject();
    const QJsonObject version = m["Version"].toObject();
    const QJsonObject fontStyle = m["Enumerations"].toArray()[0].toObject();

    // Pairs of JSON values, so the kind counts as well as the content: a number stored as text
    // does not equal the number. A key missing from the metadata reads as undefined and fails the
    // same way.
    const std::pair<QJsonValue, QJsonValue> same[] = {
        {m["ClassId"], QString(CLASS_mqWomensHealthMRX)},
        {m["ClassName"], QString(ClassName)},
        {m["ClassHelpString"], QString(ClassHelpString)},
        {m["ProgID"], QString(ProgID)},
        {m["ThreadingModel"], QString(ThreadingModel)},
        {m["MiscStatus"], MiscStatus},
        {m["ToolboxBitmap"], ToolboxBitmap},
        {lib["Name"], QString(LibName)},
        {lib["Id"], QString(LIBID_mqWHealthMR)},
        {lib["Version"], QStringLiteral("%1.%2").arg(LibMajorVersion).arg(LibMinorVersion)},
        {lib["HelpString"], QString(LibHelpString)},
        {dispatch["Id"], QString(IID_ImqWomensHealthMRX)},
        {dispatch["HelpString"], QString(InterfaceHelpString)},
        {dispatch["Parent"], QString(IID_ImqCaptionedFormX)},
        {dispatch["Members"][0]["DispId"], DISPID_HasReportFStyle},
        {dispatch["Members"][0]["Default"], fsBold},
        {dispatch["Members"][1]["DispId"], DISPID_HasReportNotViewedFStyle},
        {dispatch["Members"][1]["Default"], fsItalic},
        {dispatch["Members"][2]["DispId"], DISPID_Layout},
        {events["IHostPatientEvents"], QString(IID_IHostPatientEvents)},
        {events["IHostSessionEvents"], QString(IID_IHostSessionEvents)},
        {m["DefaultSource"], QString(IID_ImqFormXEvents)},
        {fontStyle["Id"], QString(IID_TxFontStyle)},
        {fontStyle["Values"]["fsBold"], fsBold},
        {fontStyle["Values"]["fsItalic"], fsItalic},
        {fontStyle["Values"]["fsUnderLine"], fsUnderLine},
        {fontStyle["Values"]["fsStrikeOut"], fsStrikeOut},
        {version["Language"], QString(VersionLanguage)},
        {version["CodePage"], QString(VersionCodePage)},
        {version["FileDescription"], QString(FileDescription)},
        {version["FileVersion"], QString(FileVersion)},
        {version["OriginalFilename"], QString(OriginalFilename)},
        {version["OleSelfRegister"], QString(OleSelfRegister)},
        {version["CompanyName"], QString(CompanyName)},
        {version["LegalCopyright"], QString(LegalCopyright)},
        {version["ProductVersion"], QString(ProductVersion)},
    };
    // The failure message gives the position in the table counted from 0, so "case 5" is the
    // MiscStatus pair.
    for (size_t i = 0; i < std::size(same); ++i)
        EXPECT_EQ(same[i].first, same[i].second) << "case " << i;
    // These keys must be present and hold an empty string: a missing key is undefined, which is
    // not equal to an empty string.
    for (const char* empty : {"InternalName", "LegalTrademarks", "ProductName", "Comments"})
        EXPECT_EQ(version[empty], QString()) << empty;
    const QJsonArray imports = lib["Imports"].toArray();
    // Ends the test if the counts differ, because the loop uses the JSON array's index to read
    // ImportedLibraries. The order of the two lists has to agree as well.
    ASSERT_EQ(imports.size(), static_cast<qsizetype>(std::size(ImportedLibraries)));
    for (qsizetype i = 0; i < imports.size(); ++i) {
        const TImportedLibrary& want = ImportedLibraries[i];
        for (const auto& [field, value] : {std::pair{"Name", want.Name},
                                           {"Id", want.Id},
                                           {"Version", want.Version},
                                           {"File", want.File}})
            EXPECT_EQ(imports[i][field].toString(), QString(value)) << i << field;
    }
}
