/*
 * Flattens the given widgets into a list of those that take focus, then links each to the one
 * before it, so the tab order follows the caller's list.
 */
#include "mqTabOrder.h"

#include <QWidget>

namespace {

void AddStops(QWidget* w, QList<QWidget*>* stops)
{
    if (w->focusPolicy() != Qt::NoFocus) {
        stops->append(w);
        return;
    }
    // The focus chain is a ring, so the walk ends back at w.
    for (QWidget* next = w->nextInFocusChain(); next != w; next = next->nextInFocusChain())
        if (w->isAncestorOf(next) && next->focusPolicy() != Qt::NoFocus && !next->focusProxy() &&
            !stops->contains(next))
            stops->append(next);
}

} // namespace

void SetTabOrder(const QList<QWidget*>& widgets)
{
    QList<QWidget*> stops;
    for (QWidget* w : widgets)
        AddStops(w, &stops);
    for (int i = 1; i < stops.size(); ++i)
        QWidget::setTabOrder(stops[i - 1], stops[i]);
}
