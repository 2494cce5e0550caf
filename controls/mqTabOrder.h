#pragma once

// Tab order by the screen: SetTabOrder(widgets) chains the widgets in the order given. A widget
// that takes no focus itself (a radio group, a panel) stands for the focusable widgets inside
// it, in their present order.

#include <QList>

class QWidget;

void SetTabOrder(const QList<QWidget*>& widgets);
