#pragma once

// The forms' own colours (the cream summary, the red total width) paired with a text colour.
// In a light palette they are used as designed; in a dark palette, or one the host marks as
// high contrast (the application property "highContrast"), they give way to the palette's
// roles, so that every text keeps a contrast of at least 4.5:1.

#include <QColor>
#include <QPalette>

class QWidget;

// Whether the application palette keeps the forms' own colours.
bool UseFixedColours();

// Gives w the background and text colours now and again whenever the application palette
// changes; in other palettes w takes the palette's baseRole and textRole colours.
void SetFixedColours(QWidget* w, const QColor& background, const QColor& text,
                     QPalette::ColorRole baseRole, QPalette::ColorRole textRole);

// A warning text colour that reads on background: the designed red where it does, else a
// red light or dark enough, else plain text.
QColor WarningTextColour(const QPalette& palette, QPalette::ColorRole background);

// The contrast ratio of two colours (1 to 21).
double ColourContrast(const QColor& a, const QColor& b);
