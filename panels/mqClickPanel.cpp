#include "mqClickPanel.h"

#include "mqFixedColours.h"

#include <QKeyEvent>
#include <QMouseEvent>

TmqClickPanel::TmqClickPanel(QWidget* parent) : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFrameShape(QFrame::StyledPanel);
    // The sky-blue face with black text; in a dark or high-contrast palette the palette's
    // window colours, so the caption stays readable. Focus shows as a dotted border.
    setAutoFillBackground(true);
    SetFixedColours(this, QColor(0xa6, 0xca, 0xf0), Qt::black, QPalette::Window,
                    QPalette::WindowText);
    setStyleSheet(QStringLiteral("TmqClickPanel:focus { border: 2px dotted palette(window-text); }"));
    setProperty("focusShown", true);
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
