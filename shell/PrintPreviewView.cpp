/*
 * Lays the report's pages out as one tall strip and paints the part in view, the scroll bar's
 * value being the strip's pixel offset at the top of the view. Scale follows from the viewport's
 * width and PagePitch from Scale; page lookup, scrolling and painting compute both afresh. The
 * scroll range is stored in the bar, so UpdateScrollBars has to run whenever the pages or the
 * view's size change.
 */
#include "PrintPreviewView.h"

#include "ReportPages.h"

#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionFocusRect>

#include <algorithm>
#include <limits>

namespace {

// Pixels left at the sides of a sheet, above the first one and between one and the next.
constexpr int kGap = 12;

QSizeF FullPageUnits(const QPageLayout& layout)
{
    // Points are 1/72 inch: a sheet 612 points wide is 8.5 inches, or 8.5 * kUnitsPerInch units.
    return layout.fullRectPoints().size() * (TReportPages::kUnitsPerInch / 72.0);
}

QPointF PaintOffsetUnits(const QPageLayout& layout)
{
    return layout.paintRect(QPageLayout::Point).topLeft() * (TReportPages::kUnitsPerInch / 72.0);
}

} // namespace

TPrintPreviewView::TPrintPreviewView(QWidget* parent) : QAbstractScrollArea(parent)
{
    viewport()->setBackgroundRole(QPalette::Dark);
    viewport()->setAutoFillBackground(true);
    setProperty("focusShown", true);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        const int page = CurrentPage();
        // The bar signals each pixel of movement; listeners hear only when the page differs from
        // the last one reported.
        if (page != FLastPage) {
            FLastPage = page;
            emit CurrentPageChanged(page);
        }
    });
}

void TPrintPreviewView::SetPages(const TReportPages* pages)
{
    FPages = pages;
    // -1 matches no page, so the next scroll movement reports its page even if the number is the
    // same as in the previous report.
    FLastPage = -1;
    UpdateScrollBars();
    verticalScrollBar()->setValue(0);
    viewport()->update();
}

qreal TPrintPreviewView::Scale() const
{
    if (!FPages)
        return 1;
    const qreal width = FullPageUnits(FPages->PageLayout()).width();
    // A viewport 824 pixels wide leaves 800 between the gaps, so a page 1600 units wide gets scale
    // 0.5. The floor keeps the scale positive when the view is narrower than its gaps.
    return std::max<qreal>(0.05, (viewport()->width() - 2 * kGap) / width);
}

int TPrintPreviewView::PagePitch() const
{
    if (!FPages)
        return 1;
    // At least 1, since CurrentPage and paintEvent divide by it.
    return std::max(1, static_cast<int>(FullPageUnits(FPages->PageLayout()).height() * Scale()) +
                           kGap);
}

int TPrintPreviewView::CurrentPage() const
{
    if (!FPages)
        return 0;
    // The page that holds the middle of the top third of the view.
    const int at = verticalScrollBar()->value() + viewport()->height() / 6;
    // With a pitch of 1000, a view 900 high and the bar at 850, the point looked at is 850 + 150 =
    // 1000, which is already page 1.
    return std::clamp(at / PagePitch(), 0, FPages->PageCount() - 1);
}

void TPrintPreviewView::ShowPage(int page)
{
    if (FPages)
        verticalScrollBar()->setValue(std::clamp(page, 0, FPages->PageCount() - 1) * PagePitch());
}

void TPrintPreviewView::UpdateScrollBars()
{
    const int pages = FPages ? FPages->PageCount() : 0;
    // Computed in 64 bits, since pages times pitch can exceed an int; the range is then capped at
    // what the bar can hold.
    const qint64 total = qint64(pages) * PagePitch() + kGap;
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, static_cast<int>(std::clamp<qint64>(total - viewport()->height(), 0,
                                                         std::numeric_limits<int>::max())));
    bar->setPageStep(std::max(1, viewport()->height()));
    bar->setSingleStep(std::max(1, PagePitch() / 20));
}

void TPrintPreviewView::resizeEvent(QResizeEvent* event)
{
    // Keeps the page at the top where it is while the scale changes.
    const int page = CurrentPage();
    QAbstractScrollArea::resizeEvent(event);
    // The range comes first, because the bar would clamp ShowPage's value to the old one.
    UpdateScrollBars();
    ShowPage(page);
}

void TPrintPreviewView::paintEvent(QPaintEvent*)
{
    if (!FPages)
        return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const qreal scale = Scale();
    const QSizeF full = FullPageUnits(FPages->PageLayout()) * scale;
    const QPointF offset = PaintOffsetUnits(FPages->PageLayout()) * scale;
    const int pitch = PagePitch();
    const int top = verticalScrollBar()->value();
    // Starts at the first sheet that can reach into view: with pitch 1000 and top 2500 that is
    // (2500 - 12) / 1000 = 2, drawn at y = -488. The loop ends at the first sheet below the bottom
    // edge.
    for (int i = std::max(0, (top - kGap) / pitch); i < FPages->PageCount(); ++i) {
        const qreal y = kGap + qreal(i) * pitch - top;
        if (y > viewport()->height())
            break;
        const QRectF sheet(kGap, y, full.width(), full.height());
        painter.fillRect(sheet.translated(2, 2), QColor(0, 0, 0, 80));
        painter.fillRect(sheet, Qt::white);
        painter.save();
        // The offset is already in pixels, so the move comes before the scaling; after it
        // PaintPage draws in page units from the corner of the printable area.
        painter.translate(sheet.topLeft() + offset);
        painter.scale(scale, scale);
        FPages->PaintPage(painter, i);
        painter.restore();
        ++FPainted;
    }
    // The focus shows as the style's focus frame round the pages.
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(viewport());
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}
