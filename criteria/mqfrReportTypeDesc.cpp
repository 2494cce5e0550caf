/*
 * Builds the description frame from its form and hands out the memo, which the frame keeps owning.
 */
#include "mqfrReportTypeDesc.h"

#include "ui_mqfrReportTypeDesc.h"

TfrReportTypeDesc::TfrReportTypeDesc(QWidget* parent)
    : QWidget(parent), FUi(std::make_unique<Ui::TfrReportTypeDesc>())
{
    FUi->setupUi(this);
}

TfrReportTypeDesc::~TfrReportTypeDesc() = default;

QPlainTextEdit* TfrReportTypeDesc::memRTypeDesc() const
{
    return FUi->memRTypeDesc;
}
