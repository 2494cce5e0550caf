#pragma once

// Identifiers of the control's type library: the library, the class, its dispatch interface,
// the DISPIDs of the control's own properties and the font style enumeration.

#include <QLatin1StringView>

namespace mqWHealthMR {

inline constexpr QLatin1StringView LIBID_mqWHealthMR("{2B65CA69-5EEE-4E3E-AA9A-73A844B81A25}");
inline constexpr int LibMajorVersion = 1;
inline constexpr int LibMinorVersion = 0;
inline constexpr QLatin1StringView LibHelpString("ZEMI Women's Health Manager Reports");

inline constexpr QLatin1StringView
    CLASS_mqWomensHealthMRX("{52DBAAA1-5EC0-4617-B6CF-21F07A8D3543}");
inline constexpr QLatin1StringView IID_ImqWomensHealthMRX("{568C3CD1-2CB4-4B27-84A3-2F3D789A2902}");
inline constexpr QLatin1StringView IID_TxFontStyle("{597CB682-66A9-4D56-BDEB-14EA73D6B610}");
inline constexpr QLatin1StringView IID_IHostSessionEvents("{8010CCA9-D6B6-4C0D-8618-3D96456486E2}");
inline constexpr QLatin1StringView IID_IHostPatientEvents("{0CA47FC7-9BD6-42DE-A593-AB347CEA3118}");

// DISPIDs of the control's own properties.
inline constexpr int DISPID_HasReportFStyle = 401;
inline constexpr int DISPID_HasReportNotViewedFStyle = 402;
inline constexpr int DISPID_Layout = 403;

} // namespace mqWHealthMR

// A font style number, as the host reads and writes the two line styles. The stored byte may
// hold any value; only these four name a style.
enum TxFontStyle : int
{
    fsBold = 0,
    fsItalic = 1,
    fsUnderLine = 2,
    fsStrikeOut = 3
};
