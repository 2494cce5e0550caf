#pragma once

// Checks of a shown form as staff with a screen reader, the keyboard alone, large text or
// another palette meet it. Each check walks the visible widgets below a root widget (a window,
// a tab page, a panel) and returns one line per fault, naming the widget by its object name
// and class; an empty list is a pass. The form must be shown (show() on the offscreen
// platform is enough) and laid out; TabOrderFaults also gives the window the focus.
//
// A custom control that paints its own focus (a frame, a dotted border) says so with the
// dynamic property "focusShown" set to true; every other stop must be of a kind that Qt draws
// focused (buttons, edits, lists, combo boxes, spin boxes, tab bars).

#include <QColor>
#include <QList>
#include <QPalette>
#include <QString>
#include <QStringList>

class QWidget;

namespace A11y {

// Turns Qt's accessibility on, so that interfaces and their names exist on the offscreen
// platform. Every check calls it.
void Activate();

// "objectName (Class)" for fault lines.
QString Describe(const QWidget* w);

// Focusable, visible, enabled controls whose accessible interface has no name.
QStringList UnnamedControls(QWidget* root);

// The stops Tab reaches from the window's first stop, pressing Tab until it comes round;
// a stop that keeps Tab is reported in faults and ends the walk.
QList<QWidget*> TabStops(QWidget* window, QStringList* faults);

// Tab stops out of screen order (top to bottom, left to right; a stop may go back up only
// when it starts right of every stop beside it so far: a new column), stops that show no
// focus, and stops that keep Tab.
QStringList TabOrderFaults(QWidget* window);

// Texts that do not fit: a label, button, check box, radio button or group title narrower or
// lower than its size hint, a wrapped label lower than its text, an edit lower than its text,
// and a widget reaching outside the parent that clips it.
QStringList ClippedTexts(QWidget* root);

// Scroll areas (not lists or memos) below root that show a scroll bar.
QStringList ScrollNeeded(QWidget* root);

// Mnemonic letters ("&x") used twice among the visible controls below root (labels with a
// buddy, buttons, group titles, tab texts).
QStringList MnemonicClashes(QWidget* root);

// Texts whose colour has a contrast below minimum against the background they are drawn on,
// from the colours the widgets use: window text on the nearest filled background, text on
// base in edits and lists, button text on button. The current line's highlight is the
// desktop's and is not checked.
QStringList LowContrast(QWidget* root, double minimum = 4.5);

// Visible push buttons and labels with a buddy whose caption has letters but no mnemonic.
QStringList MissingMnemonics(QWidget* root);

// The contrast ratio of two colours (1 to 21), from their relative luminance.
double ContrastRatio(const QColor& a, const QColor& b);

// Palettes a member of staff may choose, for the contrast checks.
QPalette DarkPalette();
QPalette HighContrastPalette();

} // namespace A11y
