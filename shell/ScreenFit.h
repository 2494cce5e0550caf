#pragma once

// Keeps a top-level window within its screen's free area, frame and all: at a large scale
// factor a designed size can be more than the screen. Before the window manager frames the
// window its frame is not known, so there is room for a title bar.

#include <QScreen>
#include <QStyle>
#include <QWidget>

inline void FitToScreen(QWidget* window)
{
    const QScreen* s = window->screen();
    if (!s)
        return;
    const int title = window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window);
    const QSize room = s->availableGeometry().size() - QSize(8, title + 8);
    if (window->width() > room.width() || window->height() > room.height())
        window->resize(window->size().boundedTo(room));
}
