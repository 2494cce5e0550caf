#pragma once

// The pages of a report one under another, scaled to the view's width. Only the pages in
// sight are painted, each when it is shown, so a report of tens of thousands of pages opens
// at once.

#include <QAbstractScrollArea>

class TReportPages;

class TPrintPreviewView final : public QAbstractScrollArea
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TPrintPreviewView)

public:
    explicit TPrintPreviewView(QWidget* parent = nullptr);

    // The pages shown; they must outlive the view or be replaced first.
    void SetPages(const TReportPages* pages);
    // The page (from 0) at the top of the view, and scrolling to one.
    int CurrentPage() const;
    void ShowPage(int page);
    // Pages painted so far, for measuring that only what is seen is drawn.
    int PaintedPages() const { return FPainted; }

signals:
    void CurrentPageChanged(int page);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    qreal Scale() const;
    int PagePitch() const; // pixels from the top of one page to the top of the next
    void UpdateScrollBars();

    const TReportPages* FPages = nullptr;
    int FPainted = 0;
    int FLastPage = -1;
};
