/*
 * Makes a label behave like a button: a left release inside it, or Space, Return or Enter while it
 * has the focus, emits OnClick.
 */
#include "mqClickPanel.h"

#include <QKeyEvent>
#include <QMouseEvent>

TmqClickPanel::TmqClickPanel(QWidget* parent) : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFrameShape(QFrame::StyledPanel);
}

TmqClickPanel::~TmqClickPanel() = default;

void TmqClickPanel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    // Dragging off the panel before letting go cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit OnClick();
}

void TmqClickPanel::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        emit OnClick();
        break;
    default:
        QLabel::keyPressEvent(event);
    }
}
