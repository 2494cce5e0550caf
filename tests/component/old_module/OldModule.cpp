// A stand-in for a control module of the previous release: it serves the viewer control's
// class, but its control answers only to version 1.0 of the report interface.

#include "mqWHealthMR_TLB.h"

#include <QObject>
#include <QWidget>

class IOldReports
{
public:
    virtual ~IOldReports() = default;
    virtual QStringList ReportTypeLines() const = 0;
};
Q_DECLARE_INTERFACE(IOldReports, "whmr.ImqWomensHealthMRXReports/1.0")

namespace {

class TOldControl final : public QWidget, public IOldReports
{
    Q_OBJECT
    Q_INTERFACES(IOldReports)

public:
    using QWidget::QWidget;
    QStringList ReportTypeLines() const override { return {}; }
};

} // namespace

class TOldFactory final : public QObject, public IClassFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IID_IClassFactory_Text FILE "OldModule.json")
    Q_INTERFACES(IClassFactory)

public:
    HRESULT CreateInstance(const QString& classId, QWidget* parent,
                           QWidget** control) noexcept override
    {
        if (classId.compare(mqWHealthMR::CLASS_mqWomensHealthMRX, Qt::CaseInsensitive) != 0)
            return CLASS_E_CLASSNOTAVAILABLE;
        *control = new TOldControl(parent);
        return S_OK;
    }
    HRESULT LockServer(bool) noexcept override { return S_OK; }
};

#include "OldModule.moc"
