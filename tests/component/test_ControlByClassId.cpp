// A host of a few lines: the control made by its class id alone, reached only through its
// interfaces, properties by name and by DISPID, patient events and the posted message.

#include "ClassRegistry.h"
#include "HostFixture.h"
#include "ShellApp.h"
#include "mqWHealthMR_TLB.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QListView>
#include <QMetaEnum>
#include <QMetaProperty>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <memory>

using namespace mqWHealthMR;

namespace {

// Two report type lines with fields split by "^". The first test expects them back unchanged from
// ReportTypeLines() and as two rows in the list.
const QStringList kTypes = {"7^Case Manager Workload^^^0^noCriteria",
                            "1^Procedure Statistics^^^0^frCriteria1"};

// Each test starts with a scripted answer to LISTRPTS and no class registry file, then calls
// Make() to get a control. The fixture owns that control as a plain QWidget, because the tests
// know its class only by id.
class ControlByClassIdTest : public HostFixture
{
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        Session.SetLines(QStringLiteral("ZEMOWHRP LISTRPTS"), kTypes);
        QFile::remove(ClassRegistryFileName());
    }
    void TearDown() override
    {
        // The control goes before the base fixture is torn down, so it does not outlive what the
        // base fixture set up for it.
        Control.reset();
        HostFixture::TearDown();
    }
    // A failed creation is recorded with the error text and returns null without ending the test,
    // so callers assert on the result before they use the control.
    QWidget* Make()
    {
        QString error;
        Control.reset(CreateControlByClassId(CLASS_mqWomensHealthMRX, nullptr, &error));
        EXPECT_NE(Control, nullptr) << error.toStdString();
        if (Control) {
            Control->resize(800, 500);
            Control->show();
        }
        return Control.get();
    }
    ImqWomensHealthMRX* Dispatch() const
    {
        // Null if the control does not offer the interface, or if there is no control.
        return qobject_cast<ImqWomensHealthMRX*>(Control.get());
    }
    // The pane is looked up by its object name, since a host has no other way to reach it.
    int LeftWidth() const { return Control->findChild<QWidget*>("pnlLeft")->width(); }

    std::unique_ptr<QWidget> Control;
};

} // namespace

// On a machine where nothing is registered, the host registers the module beside it and
// creates the control, which lists the server's report types.
TEST_F(ControlByClassIdTest, CreatesTheControlOnAFreshMachineAndShowsTheReportList)
{
    // Shows that the registry starts absent, so the server path read after Make() must have been
    // written by the creation itself.
    ASSERT_FALSE(QFileInfo::exists(ClassRegistryFileName()));
    ASSERT_NE(Make(), nullptr);
    // The registry holds the canonical path, so the expected path has its symbolic links resolved
    // too before the two are compared.
    EXPECT_EQ(QSettings(ClassRegistryFileName(), QSettings::IniFormat).value(ServerPathKey()),
              QFileInfo(ShippedModuleFileName()).canonicalFilePath());
    auto* reports = qobject_cast<ImqWomensHealthMRXReports*>(Control.get());
    ASSERT_NE(reports, nullptr);
    EXPECT_EQ(reports->ReportTypeLines(), kTypes);
    auto* list = Control->findChild<QAbstractItemView*>("lbReportTypes");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->model()->rowCount(), kTypes.size());
    EXPECT_TRUE(list->isVisible());
}

TEST_F(ControlByClassIdTest, PropertiesByNameAndByDispid)
{
    ASSERT_NE(Make(), nullptr);
    ImqWomensHealthMRX* dispatch = Dispatch();
    ASSERT_NE(dispatch, nullptr);
    QVariant v;

    // The defaults, both ways.
    EXPECT_EQ(Control->property("HasReportFStyle").toInt(), fsBold);
    EXPECT_EQ(Control->property("HasReportNotViewedFStyle").toInt(), fsItalic);
    // GetProperty fills a QVariant with the enumeration's number: 0 for fsBold here and 1 for
    // fsItalic below.
    ASSERT_EQ(dispatch->GetProperty(DISPID_HasReportFStyle, &v), S_OK);
    EXPECT_EQ(v.toInt(), 0);
    ASSERT_EQ(dispatch->GetProperty(DISPID_HasReportNotViewedFStyle, &v), S_OK);
    EXPECT_EQ(v.toInt(), 1);
    EXPECT_EQ(Control->property("Layout").toString(), QStringLiteral("185"));

    // Put 2, get 2: by DISPID, by name, by accessor.
    EXPECT_EQ(dispatch->PutProperty(DISPID_HasReportFStyle, 2), S_OK);
    ASSERT_EQ(dispatch->GetProperty(DISPID_HasReportFStyle, &v), S_OK);
    EXPECT_EQ(v.toInt(), 2);
    // Written by name and read back through the typed accessor, so both routes must reach the same
    // stored value: 2 is fsUnderLine.
    EXPECT_TRUE(Control->setProperty("HasReportNotViewedFStyle", 2));
    TxFontStyle style = fsBold;
    EXPECT_EQ(dispatch->Get_HasReportNotViewedFStyle(&style), S_OK);
    EXPECT_EQ(style, fsUnderLine);
    // The enumeration is registered: a host reads its names from the control's metadata.
    const QMetaObject* meta = Control->metaObject();
    // isEnumType() holds only if Qt's meta-object system knows the property's type as an
    // enumeration. A property declared as a plain int would fail here, though its numbers were
    // right.
    const QMetaProperty property = meta->property(meta->indexOfProperty("HasReportFStyle"));
    ASSERT_TRUE(property.isEnumType());
    const QMetaEnum styles = property.enumerator();
    EXPECT_STREQ(styles.name(), "TxFontStyle");
    for (const auto& [key, value] :
         {std::pair{"fsBold", 0}, {"fsItalic", 1}, {"fsUnderLine", 2}, {"fsStrikeOut", 3}})
        EXPECT_EQ(styles.keyToValue(key), value) << key;
    EXPECT_TRUE(Control->setProperty("HasReportFStyle", 3));
    EXPECT_EQ(Control->property("HasReportFStyle").toInt(), fsStrikeOut);

    // Help context.
    EXPECT_EQ(dispatch->Set_HelpContext(4711), S_OK);
    int help = 0;
    EXPECT_EQ(dispatch->Get_HelpContext(&help), S_OK);
    EXPECT_EQ(help, 4711);
    EXPECT_EQ(Control->property("HelpContext").toInt(), 4711);

    // Unknown members and wrong kinds.
    EXPECT_EQ(dispatch->GetProperty(404, &v), DISP_E_MEMBERNOTFOUND);
    // The value 1 would suit a style property, so the answer must come from the unknown id and not
    // from the argument.
    EXPECT_EQ(dispatch->PutProperty(400, 1), DISP_E_MEMBERNOTFOUND);
    // Here the member exists and the argument is at fault: "bold" is text that does not convert to
    // a style number, which is a different error from an unknown member.
    EXPECT_EQ(dispatch->PutProperty(DISPID_HasReportFStyle, QStringLiteral("bold")),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(dispatch->GetProperty(DISPID_Layout, nullptr), E_POINTER);
}

// Layout: the text before the first ":" as a whole decimal integer within 32 bits sets the
// left pane's width (a negative one 0, which the pane's minimum of 1 pixel raises to 1);
// anything else leaves it. Each case starts at 200.
TEST_F(ControlByClassIdTest, LayoutPutAndGet)
{
    ASSERT_NE(Make(), nullptr);
    ImqWomensHealthMRX* dispatch = Dispatch();
    ASSERT_NE(dispatch, nullptr);
    // Put is the text given to Layout and Width the pane's width afterwards. "250:300:abc" is cut
    // at the first ":" to "250", while ":250" leaves an empty text and changes nothing.
    // "2147483648" is one more than the largest signed 32-bit integer, so the width stays 200.
    const struct
    {
        const char* Put;
        int Width;
    } cases[] = {
        {"250", 250},
        {"250:x", 250},
        {"250:300:abc", 250},
        {"", 200},
        {"abc", 200},
        {"25x", 200},
        {" 250", 200},
        {":250", 200},
        {"-5", 1},
        {"+240", 240},
        {"0", 1},
        {"2147483648", 200},
        {"99999999999999999999", 200},
    };
    for (const auto& c : cases) {
        // Going back to 200 before each case keeps the cases independent: a refused text shows as
        // 200 and not as the width the case before it left.
        ASSERT_EQ(dispatch->Set_Layout(QStringLiteral("200")), S_OK);
        ASSERT_EQ(LeftWidth(), 200);
        EXPECT_EQ(dispatch->PutProperty(DISPID_Layout, QString::fromLatin1(c.Put)), S_OK) << c.Put;
        EXPECT_EQ(LeftWidth(), c.Width) << c.Put;
        QString got;
        EXPECT_EQ(dispatch->Get_Layout(&got), S_OK);
        // Layout reads back the width in force, not the text that was put: after "-5" it gives
        // "1", and after "250:x" it gives "250".
        EXPECT_EQ(got, QString::number(c.Width)) << c.Put;
    }
    EXPECT_TRUE(Control->setProperty("Layout", QStringLiteral("230")));
    EXPECT_EQ(Control->property("Layout").toString(), QStringLiteral("230"));
}

TEST_F(ControlByClassIdTest, PatientEventOneAnswersZeroAndTheOthersDoNothing)
{
    ASSERT_NE(Make(), nullptr);
    auto* events = dynamic_cast<IHostPatientEvents*>(Control.get());
    ASSERT_NE(events, nullptr);
    for (const QVariant& argument : {QVariant(), QVariant(12), QVariant(QStringLiteral("x"))}) {
        // Starts at 7 so that a 0 afterwards proves the handler wrote it. The null pointer further
        // down checks that the result is optional.
        int result = 7;
        EXPECT_EQ(events->OnPatientEvent1(argument, &result), THostStatus::Ok);
        EXPECT_EQ(result, 0);
    }
    EXPECT_EQ(events->OnPatientEvent1(1, nullptr), THostStatus::Ok);
    EXPECT_EQ(events->OnPatientEvent2(), THostStatus::Ok);
    EXPECT_EQ(events->OnPatientEvent3(), THostStatus::Ok);
    // The single call was made when the control was created, so none of the events above reached
    // the server.
    EXPECT_EQ(Session.Calls().size(), 1u); // LISTRPTS only
}

// The message runs what is queued while it is handled; one arriving meanwhile does not
// run them again inside the first.
TEST_F(ControlByClassIdTest, TheProcessMessagesMessageRunsQueuedEventsWithoutReentering)
{
    ASSERT_NE(Make(), nullptr);
    const auto type = static_cast<QEvent::Type>(ProcessMessagesEventType);
    int ran = 0;
    bool nestedReturned = false;
    // A zero timer waits in the event loop, so it can run only if handling the message processes
    // events. Its body sends the same message again from inside the first one, and nestedReturned
    // shows that this inner send came back instead of looping.
    QTimer::singleShot(0, Control.get(), [&] {
        ++ran;
        QEvent nested(type);
        QCoreApplication::sendEvent(Control.get(), &nested); // re-entry: taken as done
        nestedReturned = true;
    });
    QEvent message(type);
    // sendEvent delivers at once and returns after the handler has finished, so ran can be checked
    // on the next line without running an event loop here.
    EXPECT_TRUE(QCoreApplication::sendEvent(Control.get(), &message));
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(nestedReturned);

    // Posted, as a host posts it.
    bool timerRan = false;
    QTimer::singleShot(0, Control.get(), [&] { timerRan = true; });
    // postEvent takes ownership of the event, so it has to come from new; the events sent above
    // could live on the stack.
    QCoreApplication::postEvent(Control.get(), new QEvent(type));
    // Delivers only posted events of this type to the control. The timer is not one of them, so
    // timerRan becomes true only through the handler.
    QCoreApplication::sendPostedEvents(Control.get(), type);
    EXPECT_TRUE(timerRan);
}

TEST_F(ControlByClassIdTest, ARegistryNamingAMissingOrForeignFileGivesAClearError)
{
    QTemporaryDir dir;
    const QString foreign = dir.filePath(QStringLiteral("foreign.so"));
    // /bin/true is a real executable without the module's class, while notes.so below is not a
    // binary at all. Both must end in the same message.
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/true"), foreign));
    QFile text(dir.filePath(QStringLiteral("notes.so")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a module\n");
    text.close();
    const struct
    {
        QString File;
        const char* Says;
    } cases[] = {
        {dir.filePath(QStringLiteral("gone.so")), "does not exist"},
        {foreign, "is not the module of the class"},
        {text.fileName(), "is not the module of the class"},
    };
    for (const auto& c : cases) {
        // The temporary QSettings writes its value out when it is destroyed at the end of this
        // statement, so the path is on disk before the control is asked for.
        QSettings(ClassRegistryFileName(), QSettings::IniFormat).setValue(ServerPathKey(), c.File);
        QString error;
        QWidget* control = CreateControlByClassId(CLASS_mqWomensHealthMRX, nullptr, &error);
        EXPECT_EQ(control, nullptr) << c.File.toStdString();
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.Says))) << error.toStdString();
        EXPECT_TRUE(error.contains(c.File)) << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("whmr --register"))) << error.toStdString();
        // Does nothing for the expected null, and frees the control if one was created after all.
        delete control;
    }
    // Another class than the module's: not registered, and nothing registers it.
    QString error;
    EXPECT_EQ(CreateControlByClassId(QStringLiteral("{00000000-0000-0000-0000-000000000001}"),
                                     nullptr, &error),
              nullptr);
    EXPECT_TRUE(error.contains(QStringLiteral("not registered"))) << error.toStdString();
}

// A module of the previous release still named by the registry serves the class, but its
// control lacks this version of the report interface: the host refuses it and says how to
// register the module it ships. Once registered again, the control is taken.
TEST_F(ControlByClassIdTest, AnOlderRegisteredModuleIsRefusedWithTheWayToRegisterAgain)
{
    const QString old =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("mqWHealthMR10.so"));
    ASSERT_TRUE(QFileInfo::exists(old)) << old.toStdString();
    QSettings(ClassRegistryFileName(), QSettings::IniFormat).setValue(ServerPathKey(), old);
    QString error;
    std::unique_ptr<QWidget> control(
        CreateControlByClassId(CLASS_mqWomensHealthMRX, nullptr, &error));
    ASSERT_NE(control, nullptr) << error.toStdString();
    EXPECT_EQ(ControlReports(control.get(), &error), nullptr);
    EXPECT_TRUE(error.contains(QStringLiteral("\"whmr --register\""))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("version ") + ReportsInterfaceVersion))
        << error.toStdString();
    EXPECT_TRUE(error.contains(ClassRegistryFileName())) << error.toStdString();
    control.reset();

    ASSERT_TRUE(RegisterModule(ShippedModuleFileName(), false, &error)) << error.toStdString();
    ASSERT_NE(Make(), nullptr);
    error.clear();
    EXPECT_NE(ControlReports(Control.get(), &error), nullptr);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
}
