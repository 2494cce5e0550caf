/*
 * Lays a report out in pages and shows them in a view that is kept in step with a page number box.
 * The box counts from 1 and the view from 0, so the two page handlers convert between them. Print
 * and Save as PDF pass the report on to the printer, and a non-zero answer is shown as an error.
 */
#include "frmPrintPreview.h"

#include "ScreenFit.h"
#include "mqMessages.h"
#include "ui_frmPrintPreview.h"

#include <QSignalBlocker>

TfrmPrintPreview::TfrmPrintPreview(const TReportText& report, const QString& pageBreak,
                                   IPreviewPrinter& printer, QWidget* parent)
    : QDialog(parent), FUi(std::make_unique<Ui::TfrmPrintPreview>()), FPrinter(printer),
      FReport(report), FPageBreak(pageBreak)
{
    FUi->setupUi(this);
    FitToScreen(this);
    FPages = std::make_unique<TReportPages>(FReport, FPageBreak.toUtf8(), DefaultPageLayout());
    FUi->edPage->setRange(1, FPages->PageCount());
    FUi->lblPageCount->setText(tr("of %1").arg(FPages->PageCount()));
    FUi->pvPages->SetPages(FPages.get());

    // Connected only after the range and the pages are set, so the box moving to 1 while being set
    // up reaches no handler.
    connect(FUi->btnPrint, &QPushButton::clicked, this, &TfrmPrintPreview::btnPrintClick);
    connect(FUi->btnSavePdf, &QPushButton::clicked, this, &TfrmPrintPreview::btnSavePdfClick);
    connect(FUi->btnClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(FUi->edPage, &QSpinBox::valueChanged, this, &TfrmPrintPreview::edPageChange);
    connect(FUi->pvPages, &TPrintPreviewView::CurrentPageChanged, this,
            &TfrmPrintPreview::pvPagesPageChange);
}

TfrmPrintPreview::~TfrmPrintPreview() = default;

void TfrmPrintPreview::btnPrintClick()
{
    QString error;
    if (FPrinter.PrintReport(FReport, FPageBreak, this, &error) != 0)
        ShowError(error);
}

void TfrmPrintPreview::btnSavePdfClick()
{
    QString error;
    if (FPrinter.SaveReportAsPdf(FReport, FPageBreak, this, &error) != 0)
        ShowError(error);
}

void TfrmPrintPreview::edPageChange(int page)
{
    FUi->pvPages->ShowPage(page - 1);
}

void TfrmPrintPreview::pvPagesPageChange(int page)
{
    // Without the blocker setValue would call edPageChange, which would send the view to the
    // page's start while the user scrolls.
    const QSignalBlocker block(FUi->edPage);
    FUi->edPage->setValue(page + 1);
}
