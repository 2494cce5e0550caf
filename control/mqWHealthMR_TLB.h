#pragma once

// The control's type library: the identities a host binds to (library, class, interfaces,
// DISPIDs, the font style enumeration, the facts of the class registration and of the module's
// version), the result codes, and the C++ interfaces a host reaches the control through.
// Header only: a host includes it without linking the control.

#include "mqHostSession.h"

#include <QLatin1StringView>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtPlugin>

#include <functional>

class QWidget;

// Result codes of the entry points, the factory and the automation accessors.
using HRESULT = qint32;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003u);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);

namespace mqWHealthMR {
Q_NAMESPACE

inline constexpr QLatin1StringView LibName("mqWHealthMR");
inline constexpr QLatin1StringView LIBID_mqWHealthMR("{2B65CA69-5EEE-4E3E-AA9A-73A844B81A25}");
inline constexpr int LibMajorVersion = 1;
inline constexpr int LibMinorVersion = 0;
inline constexpr QLatin1StringView LibVersion("1.0");
inline constexpr QLatin1StringView LibHelpString("ZEMI Women's Health Manager Reports");

// Libraries the type library imports: name, identifier, version, file.
struct TImportedLibrary
{
    QLatin1StringView Name;
    QLatin1StringView Id;
    QLatin1StringView Version;
    QLatin1StringView File;
};
inline constexpr TImportedLibrary ImportedLibraries[] = {
    {QLatin1StringView("stdole"), QLatin1StringView(), QLatin1StringView(),
     QLatin1StringView("stdole2.tlb")},
    {QLatin1StringView("mqActiveForms"),
     QLatin1StringView("{4E0A9E79-23DA-44CF-A25E-BECE54C2DA73}"), QLatin1StringView("1.1"),
     QLatin1StringView("mqActiveForms.bpl")},
    {QLatin1StringView("HSSPatient"), QLatin1StringView("{97D0E7B6-A022-4278-84CD-812B4F469B72}"),
     QLatin1StringView("4.2"), QLatin1StringView("HSSPatient.dll")},
    {QLatin1StringView("HSS"), QLatin1StringView("{8B8F116E-35A6-4654-8E22-DAAFDB1839A7}"),
     QLatin1StringView("4.5"), QLatin1StringView("HSS.dll")},
};

inline constexpr QLatin1StringView ClassName("mqWomensHealthMRX");
inline constexpr QLatin1StringView
    CLASS_mqWomensHealthMRX("{52DBAAA1-5EC0-4617-B6CF-21F07A8D3543}");
inline constexpr QLatin1StringView ClassHelpString("mqWomensHealthMRX Control");
inline constexpr QLatin1StringView ProgID("mqWHealthMR.mqWomensHealthMRX");
inline constexpr QLatin1StringView ThreadingModel("Apartment");
// OLEMISC_SIMPLEFRAME | OLEMISC_ACTSLIKELABEL.
inline constexpr int MiscStatus = 0x12000;
inline constexpr int ToolboxBitmap = 1;

// The version of ImqWomensHealthMRXReports, as its id below names it.
inline constexpr QLatin1StringView ReportsInterfaceVersion("1.2");
inline constexpr QLatin1StringView IID_ImqWomensHealthMRX("{568C3CD1-2CB4-4B27-84A3-2F3D789A2902}");
inline constexpr QLatin1StringView
    InterfaceHelpString("Dispatch interface for mqWomensHealthMRX Control");
inline constexpr QLatin1StringView IID_ImqCaptionedFormX("{2630582E-8154-485F-8402-0E9E76CE9B27}");
inline constexpr QLatin1StringView IID_ImqFormXEvents("{22B66C08-9A90-45DF-A14D-8BA327F6D706}");
inline constexpr QLatin1StringView IID_TxFontStyle("{597CB682-66A9-4D56-BDEB-14EA73D6B610}");
inline constexpr QLatin1StringView IID_IHostSessionEvents("{8010CCA9-D6B6-4C0D-8618-3D96456486E2}");
inline constexpr QLatin1StringView IID_IHostPatientEvents("{0CA47FC7-9BD6-42DE-A593-AB347CEA3118}");

// DISPIDs of the control's own properties.
inline constexpr int DISPID_HasReportFStyle = 401;
inline constexpr int DISPID_HasReportNotViewedFStyle = 402;
inline constexpr int DISPID_Layout = 403;

// The module's version facts (language 0409, code page 04E4).
inline constexpr QLatin1StringView VersionLanguage("0409");
inline constexpr QLatin1StringView VersionCodePage("04E4");
inline constexpr QLatin1StringView FileDescription("Women's Health Management Reports");
inline constexpr QLatin1StringView FileVersion("1.1.3.2");
inline constexpr QLatin1StringView OriginalFilename("mqWHealthMR.ocx");
inline constexpr QLatin1StringView OleSelfRegister("1");
inline constexpr QLatin1StringView CompanyName("The whmr developers");
inline constexpr QLatin1StringView LegalCopyright("Copyright the whmr developers");
inline constexpr QLatin1StringView ProductVersion("1.1.3.2");

// A font style number, as the host reads and writes the two line styles. The stored byte may
// hold any value; only these four name a style.
enum TxFontStyle : int
{
    fsBold = 0,
    fsItalic = 1,
    fsUnderLine = 2,
    fsStrikeOut = 3
};
Q_ENUM_NS(TxFontStyle)

// The class registry's groups (a QSettings file in the user's configuration folder).
inline QString ClassKey()
{
    return QStringLiteral("CLSID/") + CLASS_mqWomensHealthMRX;
}
inline QString ServerPathKey()
{
    return ClassKey() + QStringLiteral("/InprocServer32/Default");
}
inline QString TypeLibKey()
{
    return QStringLiteral("TypeLib/") + LIBID_mqWHealthMR + QLatin1Char('/') + LibVersion;
}

// The message a host posts to the control to have the application process its pending
// messages (the window message $0401).
inline constexpr int WM_PROCESSMESSAGES = 0x0401;
inline constexpr int ProcessMessagesEventType = 1000 /* QEvent::User */ + WM_PROCESSMESSAGES;

} // namespace mqWHealthMR

using mqWHealthMR::TxFontStyle;
using enum mqWHealthMR::TxFontStyle;

// The control's dispatch interface: its own properties by accessor and by DISPID, and the help
// context. Every member returns a result code and never throws.
class ImqWomensHealthMRX
{
public:
    virtual ~ImqWomensHealthMRX() = default;

    virtual HRESULT Get_HelpContext(int* value) noexcept = 0;
    virtual HRESULT Set_HelpContext(int value) noexcept = 0;
    virtual HRESULT Get_HasReportFStyle(TxFontStyle* value) noexcept = 0;
    virtual HRESULT Set_HasReportFStyle(TxFontStyle value) noexcept = 0;
    virtual HRESULT Get_HasReportNotViewedFStyle(TxFontStyle* value) noexcept = 0;
    virtual HRESULT Set_HasReportNotViewedFStyle(TxFontStyle value) noexcept = 0;
    virtual HRESULT Get_Layout(QString* value) noexcept = 0;
    virtual HRESULT Set_Layout(const QString& value) noexcept = 0;

    // By DISPID: DISP_E_MEMBERNOTFOUND for another DISPID, DISP_E_TYPEMISMATCH for a value
    // of the wrong kind.
    virtual HRESULT GetProperty(int dispid, QVariant* value) noexcept = 0;
    virtual HRESULT PutProperty(int dispid, const QVariant& value) noexcept = 0;
};

// What the host application asks of the control beyond the dispatch interface: the report
// types, their criteria as capture text, and retrieval without the buttons (saving and loading
// criteria, reports run without a window). Indexes are lines of the report type list. A host
// knows the control's criteria, panels and server files only through these members: a new
// command for hosts is one more member here, and the interface's id names its version.
class ImqWomensHealthMRXReports
{
public:
    virtual ~ImqWomensHealthMRXReports() = default;

    virtual QStringList ReportTypeLines() const = 0;
    virtual int SelectedReportType() const = 0; // -1 when none
    virtual void SelectReportType(int index) = 0;
    // The criteria capture text last accepted for the type; empty when none.
    virtual QString CriteriaText(int index) const = 0;
    // Stores criteria as the dialog's OK does; false with a reason when the type takes none.
    virtual bool SetCriteriaText(int index, const QString& text, QString* error) = 0;
    // Starts the type's report; its job handle, 0 when it could not start.
    virtual int RetrieveReport(int index) = 0;
    // The type's record: whether its job runs, and the comma text the report pane shows.
    virtual bool ReportPending(int index) const = 0;
    virtual QByteArray ReportText(int index) const = 0;
    // Writes the type's report as the export file the spreadsheet opens; false with a reason.
    virtual bool ExportReport(int index, const QString& fileName, QString* error) = 0;
    // Cancels the selected type's job, as the pane's menu does.
    virtual void CancelSelectedReport() = 0;
    // Called with the index of a type whose report has just arrived. (The control's signal
    // ReportStatesChanged() tells of every start, arrival and cancel.)
    virtual void SetReportArrivedHandler(std::function<void(int)> handler) = 0;

    // Runs without a window.
    // Whether the type's criteria let its report run with nobody to define them: a type that
    // takes criteria has them, and a general retrieval definition they name is one saved on
    // the server (it asks the server). False with the reason.
    virtual bool CheckRunCriteria(int index, QString* error) = 0;
    // Writes the type's report as a PDF through the host's print service, pages broken where
    // the report breaks them; false with a reason.
    virtual bool SaveReportPdf(int index, const QString& fileName, QString* error) = 0;
    // Prints the type's report on the named printer queue through the host's print service,
    // asking nothing. True when the queue took the job, note then saying what became of it
    // (sent, or queued on a stopped printer); false with the reason, nothing printed.
    virtual bool PrintReportOn(int index, const QString& queue, QString* note, QString* error) = 0;
    // Writes the table part of a counting report: as one cell per value for the spreadsheet
    // (Table), or its chart as PNG, SVG or PDF by the file's suffix (Chart); false with a
    // reason, also when the report came without a table.
    enum class TReportData
    {
        Table,
        Chart
    };
    virtual bool SaveReportData(int index, TReportData what, const QString& fileName,
                                QString* error) = 0;
};

// The module's class factory, as the plugin loader gives it.
class IClassFactory
{
public:
    virtual ~IClassFactory() = default;
    // A new control of the class as a child of parent: S_OK, or CLASS_E_CLASSNOTAVAILABLE.
    virtual HRESULT CreateInstance(const QString& classId, QWidget* parent,
                                   QWidget** control) noexcept = 0;
    // While locked the module refuses to be unloaded.
    virtual HRESULT LockServer(bool lock) noexcept = 0;
};

#define IID_IClassFactory_Text "{00000001-0000-0000-C000-000000000046}"
// The report interface's id carries its version: a host built for this version finds no such
// interface on a control of an older module.
#define IID_ImqWomensHealthMRXReports_Text "whmr.ImqWomensHealthMRXReports/1.2"
Q_DECLARE_INTERFACE(ImqWomensHealthMRX, "{568C3CD1-2CB4-4B27-84A3-2F3D789A2902}")
Q_DECLARE_INTERFACE(ImqWomensHealthMRXReports, IID_ImqWomensHealthMRXReports_Text)
Q_DECLARE_INTERFACE(IClassFactory, IID_IClassFactory_Text)

#include <QStandardPaths>

namespace mqWHealthMR {

// The class registry: a settings file in the user's configuration folder, written by the
// module's registration and read by hosts to find the module serving a class.
inline QString ClassRegistryFileName()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/whmr/ClassRegistry.conf");
}

} // namespace mqWHealthMR
