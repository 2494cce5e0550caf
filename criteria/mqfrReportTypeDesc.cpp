#include "mqfrReportTypeDesc.h"

#include "ui_mqfrReportTypeDesc.h"

TfrReportTypeDesc::TfrReportTypeDesc(QWidget* parent)
    : QWidget(parent), FUi(std::make_unique<Ui::TfrReportTypeDesc>())
{
    FUi->setupUi(this);
    // Read-only, but with a caret: the keyboard reads the description and shows the focus.
    FUi->memRTypeDesc->setTextInteractionFlags(Qt::TextSelectableByKeyboard |
                                               Qt::TextSelectableByMouse);
}

TfrReportTypeDesc::~TfrReportTypeDesc() = default;

QPlainTextEdit* TfrReportTypeDesc::memRTypeDesc() const
{
    return FUi->memRTypeDesc;
}
