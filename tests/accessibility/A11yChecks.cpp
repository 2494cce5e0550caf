/*
 * Inspects live widgets for accessibility and layout faults and reports them as lines of text, so
 * an empty list means nothing was found. The tab order check shows the window and walks it with
 * simulated Tab presses, which moves the focus; the other checks read the widgets visible below a
 * root, so that root has to be on screen first. Sizes, fonts and palettes are taken as they are at
 * the call. The two palettes at the end let the same checks be run under other colours.
 */
#include "A11yChecks.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace A11y {

namespace {

// Pixels of leeway when the tab order check compares edges, so that widgets a little out of line
// still count as aligned.
constexpr int kTolerance = 2;

// Searches all levels below root but leaves out root itself, child windows such as dialogs, and
// whatever lies inside those. While the window is hidden nothing counts as visible and the list is
// empty.
QList<QWidget*> VisibleBelow(QWidget* root)
{
    QList<QWidget*> found;
    for (QWidget* w : root->findChildren<QWidget*>())
        if (w->isVisible() && !w->isWindow() && w->window() == root->window())
            found << w;
    return found;
}

// The caption as it appears on screen. Doubled ampersands are parked as a control character while
// the single ones are removed: "Save && E&xit" becomes "Save & Exit".
QString Plain(QString text)
{
    text.replace(QLatin1String("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text;
}

// A widget's own geometry is relative to its parent; window coordinates let widgets with different
// parents be compared.
QRect InWindow(const QWidget* w)
{
    return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size());
}

// A widget with a focus proxy is no stop, as the focus lands on the proxy. The policy is a set of
// bits, so StrongFocus passes as well as plain TabFocus.
bool IsStop(QWidget* window, QWidget* w)
{
    return w->isVisible() && w->isEnabled() && window->isAncestorOf(w) && !w->focusProxy() &&
           (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
}

// Whether the window has a Tab stop other than w.
bool OtherStop(QWidget* window, QWidget* w)
{
    // The focus chain is a ring through the window, so coming back to the window means that all of
    // it was seen.
    for (QWidget* other = window->nextInFocusChain(); other != window;
         other = other->nextInFocusChain())
        if (other != w && IsStop(window, other))
            return true;
    return false;
}

// Judged by class, not by what is painted. A custom widget vouches for itself by setting the
// property focusShown to true; a text edit counts only if its text can be selected by keyboard or
// edited.
bool ShowsFocus(const QWidget* w)
{
    if (w->property("focusShown").toBool())
        return true;
    if (const auto* edit = qobject_cast<const QPlainTextEdit*>(w))
        return edit->textInteractionFlags() &
               (Qt::TextSelectableByKeyboard | Qt::TextEditable);
    if (const auto* edit = qobject_cast<const QTextEdit*>(w))
        return edit->textInteractionFlags() &
               (Qt::TextSelectableByKeyboard | Qt::TextEditable);
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QAbstractItemView*>(w) || qobject_cast<const QTabBar*>(w);
}

// The mnemonic letter of a caption, lower case; a null character when it has none.
QChar Mnemonic(const QString& text)
{
    // Stopping one short of the end ignores a trailing ampersand and keeps text[i + 1] in range.
    for (int i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&'))
            continue;
        if (text[i + 1] == QLatin1Char('&')) {
            // Steps over the second ampersand too, or it would be taken for a marker: "Save &&
            // E&xit" gives x, not a blank or an ampersand.
            ++i;
            continue;
        }
        return text[i + 1].toLower();
    }
    return {};
}

// Relative luminance, from 0 for black to 1 for white. The channels are made linear before they
// are weighted, and the weights add up to 1.
double Luminance(const QColor& c)
{
    auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = c.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) +
           0.0722 * channel(rgb.blueF());
}

// The colour the widget's text is drawn on when it paints no background of its own.
QColor BackgroundBehind(const QWidget* w)
{
    for (const QWidget* p = w; p; p = p->parentWidget()) {
        const QPalette::ColorRole role = p->backgroundRole();
        if (role == QPalette::NoRole)
            continue;
        // Starts with the widget itself, so a label that fills its own background is measured
        // against that. A window counts as filled even when it does not ask for it, which normally
        // ends the walk there.
        if (p->autoFillBackground() || p->isWindow() ||
            p->testAttribute(Qt::WA_StyledBackground))
            return p->palette().color(role);
    }
    return w->palette().color(QPalette::Window);
}

} // namespace

// Turns on Qt's accessibility support for the whole process, as if an assistive tool were
// attached. Nothing here turns it off again.
void Activate()
{
    QAccessible::setActive(true);
}

// Names a widget for a fault line. One without an object name borrows its parent's: a nameless
// label in gbDates reads "gbDates/? (QLabel)".
QString Describe(const QWidget* w)
{
    QString name = w->objectName();
    if (name.isEmpty() && w->parentWidget())
        name = w->parentWidget()->objectName() + QStringLiteral("/?");
    return name + QStringLiteral(" (") + QString::fromLatin1(w->metaObject()->className()) +
           QLatin1Char(')');
}

QStringList UnnamedControls(QWidget* root)
{
    Activate();
    QStringList faults;
    for (QWidget* w : VisibleBelow(root)) {
        // A widget that hands its focus on is still focusable to assistive technology (a tab
        // widget, whose tab bar takes the focus): it needs a name too, unless it is the edit
        // inside a combo or spin box, which the box names.
        if (w->focusPolicy() == Qt::NoFocus || !w->isEnabled())
            continue;
        if (w->focusProxy() && (qobject_cast<QComboBox*>(w->parentWidget()) ||
                                qobject_cast<QAbstractSpinBox*>(w->parentWidget())))
            continue;
        // Asks for the name as an assistive tool would, so a name Qt derives, such as a button's
        // caption, counts as well as one set by hand. Blanks alone do not.
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        if (!iface)
            faults << Describe(w) + QStringLiteral(": no accessible interface");
        else if (iface->text(QAccessible::Name).trimmed().isEmpty())
            faults << Describe(w) + QStringLiteral(": no accessible name");
    }
    return faults;
}

// Gives the stops in the order Tab visits them, found by pressing the key instead of reading the
// focus chain, so a widget that handles Tab itself is noticed. The list is empty when there is no
// stop. faults is written without a check and must not be null.
QList<QWidget*> TabStops(QWidget* window, QStringList* faults)
{
    Activate();
    window->show();
    window->activateWindow();
    // activateWindow only asks the window system; this makes the window active for Qt at once, and
    // without an active window there is no focus widget to follow.
    QApplication::setActiveWindow(window);
    QWidget* first = nullptr;
    for (QWidget* w = window->nextInFocusChain(); w != window && !first;
         w = w->nextInFocusChain())
        if (IsStop(window, w))
            first = w;
    QList<QWidget*> stops;
    if (!first)
        return stops;
    first->setFocus(Qt::TabFocusReason);
    // Asked of the application, since the focus may not have gone where it was sent. If nothing
    // has it, the loop is skipped and the list stays empty.
    QWidget* current = QApplication::focusWidget();
    // A repeated widget already ends the walk below; the limit caps it in a window with very many
    // stops.
    while (current && stops.size() < 500) {
        stops << current;
        QTest::keyClick(current, Qt::Key_Tab);
        QWidget* next = QApplication::focusWidget();
        // Tab that stays put is right when there is nowhere else to go, and a fault when another
        // stop exists.
        if (next == current && stops.size() == 1 && !OtherStop(window, current))
            break; // the window's only stop (a box with one button)
        if (next == current) {
            faults->append(Describe(current) + QStringLiteral(": keeps Tab"));
            break;
        }
        // Back at the first stop is the proper end of the round. Focus that leaves the
        // application's widgets ends it too, without a fault.
        if (!next || next == stops.first())
            break;
        // With stops A, B, C and Tab going from C to B, the walk would circle between B and C and
        // never reach A again.
        if (stops.contains(next)) {
            faults->append(Describe(next) + QStringLiteral(": Tab comes round without the "
                                                           "first stop"));
            break;
        }
        current = next;
    }
    return stops;
}

// A stop is in order if it lies below the one before, to its right on the same row, or at the
// start of a new column. Meeting one of the three is enough.
QStringList TabOrderFaults(QWidget* window)
{
    QStringList faults;
    const QList<QWidget*> stops = TabStops(window, &faults);
    for (int i = 0; i < stops.size(); ++i) {
        QWidget* w = stops[i];
        if (w->width() <= 0 || w->height() <= 0 || !ShowsFocus(w))
            faults << Describe(w) + QStringLiteral(": a Tab stop that shows no focus");
        if (i == 0)
            continue;
        const QRect a = InWindow(stops[i - 1]);
        const QRect b = InWindow(w);
        // A previous stop with top 10 and height 24 has its bottom at 33, so a stop with its top
        // at 31 still counts as below it.
        const bool below = b.top() >= a.bottom() - kTolerance;
        const bool sameRow = b.top() < a.bottom() && a.top() < b.bottom();
        const bool rightOnRow = sameRow && b.left() >= a.left() + kTolerance;
        bool newColumn = true;
        // A new column may start higher up, provided no earlier stop reaches both below its top
        // and past its left edge. After a column with right edges at 99, a stop at left 120, top
        // 10 passes; an earlier stop with right edge 200 and bottom 50 would rule it out.
        for (int j = 0; j < i && newColumn; ++j) {
            const QRect p = InWindow(stops[j]);
            if (p.bottom() > b.top() + kTolerance && p.right() > b.left() + kTolerance)
                newColumn = false;
        }
        if (!below && !rightOnRow && !newColumn)
            faults << Describe(w) + QStringLiteral(" after ") + Describe(stops[i - 1]) +
                          QStringLiteral(": out of screen order");
    }
    // The whole route is added as a last line to help find the cause, so the list is one longer
    // than the number of faults.
    if (!faults.isEmpty()) {
        QStringList order;
        for (const QWidget* w : stops)
            order << w->objectName();
        faults << QStringLiteral("Tab goes: ") + order.join(QStringLiteral(", "));
    }
    return faults;
}

// Compares the room widgets have with what their text needs in the current font, by a rule for
// each kind of widget, and then looks for widgets that stick out of their parent.
QStringList ClippedTexts(QWidget* root)
{
    QStringList faults;
    // Allows one pixel for rounding. A need of 0 leaves that direction unchecked.
    auto tooSmall = [&faults](const QWidget* w, QSize need, const char* what) {
        if (need.width() > w->width() + 1 || need.height() > w->height() + 1)
            faults << Describe(w) + QStringLiteral(": %1 needs %2x%3, has %4x%5")
                                        .arg(QLatin1String(what))
                                        .arg(need.width())
                                        .arg(need.height())
                                        .arg(w->width())
                                        .arg(w->height());
    };
    for (QWidget* w : VisibleBelow(root)) {
        const QFontMetrics fm = w->fontMetrics();
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (label->text().isEmpty())
                continue;
            // Wrapped text fits any width by growing taller, so the height needed at the present
            // width is what counts.
            if (label->wordWrap())
                tooSmall(w, QSize(0, label->heightForWidth(w->width())), "wrapped text");
            else
                tooSmall(w, label->minimumSizeHint(), "text");
        } else if (auto* button = qobject_cast<QPushButton*>(w)) {
            // Measured from the caption, because a style may pad a button's size hint to a
            // standard width and a narrower button can still show its text whole.
            const int margin = w->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, w);
            tooSmall(w,
                     QSize(fm.horizontalAdvance(Plain(button->text())) + margin,
                           fm.height() + margin / 2),
                     "caption");
        } else if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
            // The size hint includes the indicator and its gap to the caption, which the text
            // width alone would miss.
            tooSmall(w, w->sizeHint(), "caption");
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            tooSmall(w, group->minimumSizeHint(), "title and content");
        } else if (auto* bar = qobject_cast<QTabBar*>(w)) {
            for (int i = 0; i < bar->count(); ++i)
                if (bar->isTabVisible(i) && bar->tabRect(i).width() <
                                                fm.horizontalAdvance(Plain(bar->tabText(i))))
                    faults << Describe(w) + QStringLiteral(": tab \"%1\" cut")
                                                .arg(bar->tabText(i));
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            // initFrom fills in only the general widget state, so editable is set by hand for the
            // style to work out the right text field. That field leaves out the arrow; only the
            // current entry is measured, not the rest of the list.
            QStyleOptionComboBox opt;
            opt.initFrom(combo);
            opt.editable = combo->isEditable();
            const QRect field = w->style()->subControlRect(QStyle::CC_ComboBox, &opt,
                                                           QStyle::SC_ComboBoxEditField, w);
            if (fm.horizontalAdvance(combo->currentText()) > field.width() + 1)
                faults << Describe(w) + QStringLiteral(": shows \"%1\" cut")
                                            .arg(combo->currentText());
            tooSmall(w, QSize(0, combo->minimumSizeHint().height()), "text");
        } else if (auto* edit = qobject_cast<QLineEdit*>(w);
                   edit && (qobject_cast<QAbstractSpinBox*>(w->parentWidget()) ||
                            qobject_cast<QComboBox*>(w->parentWidget()))) {
            // The edit inside a spin or combo box: its room is the box's, checked there.
        } else if (qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w)) {
            // Text that is too long scrolls inside the field, so only the height can cut it.
            tooSmall(w, QSize(0, w->minimumSizeHint().height()), "text");
        }
        // Cut by the parent: only where the parent does not scroll it.
        QWidget* parent = w->parentWidget();
        // Two cases are exempt: parts of a scroll area itself, such as its viewport, and content
        // lying in that viewport, which may well be larger.
        if (parent && !qobject_cast<QAbstractScrollArea*>(parent->parentWidget()) &&
            !qobject_cast<QAbstractScrollArea*>(parent)) {
            const QRect inside = parent->rect().adjusted(-1, -1, 1, 1);
            if (!inside.contains(w->geometry()))
                faults << Describe(w) + QStringLiteral(": reaches outside ") + Describe(parent);
        }
    }
    return faults;
}

// Goes by the scroll bars being visible, so a bar that is always shown by policy is reported too.
// Only QScrollArea is looked at; lists and text edits may scroll.
QStringList ScrollNeeded(QWidget* root)
{
    QStringList faults;
    for (QWidget* w : VisibleBelow(root))
        if (auto* area = qobject_cast<QScrollArea*>(w))
            if (area->verticalScrollBar()->isVisible() ||
                area->horizontalScrollBar()->isVisible())
                faults << Describe(w) + QStringLiteral(": needs scrolling (content %1x%2 in %3x%4)")
                                            .arg(area->widget() ? area->widget()->minimumSizeHint().width() : 0)
                                            .arg(area->widget() ? area->widget()->minimumSizeHint().height() : 0)
                                            .arg(area->viewport()->width())
                                            .arg(area->viewport()->height());
    return faults;
}

// Groups captions by their mnemonic letter in lower case: "&Save" and "&Stop" both go under s and
// give one line naming both. A label counts only with a buddy, as its mnemonic has nowhere to go
// without one. Hidden widgets are left out, so pages not on view do not clash.
QStringList MnemonicClashes(QWidget* root)
{
    QHash<QChar, QStringList> owners;
    auto add = [&owners](const QString& text, const QString& owner) {
        const QChar c = Mnemonic(text);
        if (!c.isNull())
            owners[c] << owner + QStringLiteral(" \"") + text + QLatin1Char('"');
    };
    for (QWidget* w : VisibleBelow(root)) {
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            add(button->text(), Describe(w));
        else if (auto* label = qobject_cast<QLabel*>(w); label && label->buddy())
            add(label->text(), Describe(w));
        else if (auto* group = qobject_cast<QGroupBox*>(w))
            add(group->title(), Describe(w));
        else if (auto* bar = qobject_cast<QTabBar*>(w))
            for (int i = 0; i < bar->count(); ++i)
                if (bar->isTabVisible(i))
                    add(bar->tabText(i), Describe(w));
    }
    QStringList faults;
    // QHash keeps no fixed order, so the order of these lines must not be relied on.
    for (auto it = owners.cbegin(); it != owners.cend(); ++it)
        if (it.value().size() > 1)
            faults << QStringLiteral("&%1 used by ").arg(it.key()) +
                          it.value().join(QStringLiteral(", "));
    return faults;
}

// Asks for a mnemonic on push buttons and on labels with a buddy, a narrower set than the clash
// check covers.
QStringList MissingMnemonics(QWidget* root)
{
    QStringList faults;
    auto check = [&faults](const QWidget* w, const QString& text) {
        // Captions without a letter, such as "..." or ">>", have nothing to underline and are let
        // off.
        const bool letters = std::any_of(text.cbegin(), text.cend(),
                                         [](QChar c) { return c.isLetter(); });
        if (letters && Mnemonic(text).isNull())
            faults << Describe(w) + QStringLiteral(": \"") + text +
                          QStringLiteral("\" has no mnemonic");
    };
    for (QWidget* w : VisibleBelow(root)) {
        if (auto* button = qobject_cast<QPushButton*>(w))
            check(w, button->text());
        else if (auto* label = qobject_cast<QLabel*>(w); label && label->buddy())
            check(w, label->text());
    }
    return faults;
}

// The lighter colour is put on top, so the order of the arguments does not matter. Black and white
// give 1.05 / 0.05 = 21, two equal colours give 1.
double ContrastRatio(const QColor& a, const QColor& b)
{
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Compares palette colours, not painted pixels, so colours a widget paints by other means are not
// seen. Disabled widgets are skipped.
QStringList LowContrast(QWidget* root, double minimum)
{
    QStringList faults;
    auto pair = [&](const QWidget* w, const QColor& fg, const QColor& bg, const char* what) {
        const double ratio = ContrastRatio(fg, bg);
        if (ratio < minimum)
            faults << Describe(w) + QStringLiteral(": %1 %2 on %3 is %4:1")
                                        .arg(QLatin1String(what), fg.name(), bg.name())
                                        .arg(ratio, 0, 'f', 2);
    };
    for (QWidget* w : VisibleBelow(root)) {
        if (!w->isEnabled())
            continue;
        const QPalette& p = w->palette();
        if (qobject_cast<QAbstractItemView*>(w) || qobject_cast<QLineEdit*>(w) ||
            qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
            qobject_cast<QTextEdit*>(w)) {
            pair(w, p.color(QPalette::Text), p.color(QPalette::Base), "text");
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            if (combo->isEditable())
                pair(w, p.color(QPalette::Text), p.color(QPalette::Base), "text");
            else
                pair(w, p.color(QPalette::ButtonText), p.color(QPalette::Button), "text");
        } else if (qobject_cast<QPushButton*>(w) || qobject_cast<QToolButton*>(w)) {
            pair(w, p.color(QPalette::ButtonText), p.color(QPalette::Button), "caption");
        } else if (qobject_cast<QLabel*>(w) || qobject_cast<QCheckBox*>(w) ||
                   qobject_cast<QRadioButton*>(w) || qobject_cast<QGroupBox*>(w) ||
                   qobject_cast<QTabBar*>(w)) {
            // These usually draw straight on what lies behind them, so the background is looked up
            // through the parents instead of taken from their own palette.
            pair(w, p.color(w->foregroundRole()), BackgroundBehind(w), "text");
        }
    }
    return faults;
}

// Light text on dark grey; window text on window comes to about 11.5:1. setColor without a group
// sets the active, inactive and disabled colours alike, so disabled text looks the same as
// enabled. Roles not set here keep the colours of a default QPalette.
QPalette DarkPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    p.setColor(QPalette::WindowText, QColor(0xe8, 0xe8, 0xe8));
    p.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    p.setColor(QPalette::AlternateBase, QColor(0x2b, 0x2b, 0x2b));
    p.setColor(QPalette::Text, QColor(0xe8, 0xe8, 0xe8));
    p.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
    p.setColor(QPalette::ButtonText, QColor(0xe8, 0xe8, 0xe8));
    p.setColor(QPalette::Highlight, QColor(0x2a, 0x5c, 0x99));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, QColor(0x3a, 0x3a, 0x3a));
    p.setColor(QPalette::ToolTipText, QColor(0xe8, 0xe8, 0xe8));
    p.setColor(QPalette::PlaceholderText, QColor(0xa0, 0xa0, 0xa0));
    p.setColor(QPalette::Light, QColor(0x50, 0x50, 0x50));
    p.setColor(QPalette::Midlight, QColor(0x40, 0x40, 0x40));
    p.setColor(QPalette::Mid, QColor(0x30, 0x30, 0x30));
    p.setColor(QPalette::Dark, QColor(0x20, 0x20, 0x20));
    p.setColor(QPalette::Shadow, Qt::black);
    return p;
}

// Black backgrounds with white text, the full 21:1.
QPalette HighContrastPalette()
{
    QPalette p;
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::AlternateBase,
                                     QPalette::Button, QPalette::ToolTipBase, QPalette::Dark,
                                     QPalette::Shadow})
        p.setColor(role, Qt::black);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                                     QPalette::ToolTipText, QPalette::Light,
                                     QPalette::BrightText})
        p.setColor(role, Qt::white);
    // Yellow with black text sets a selection apart from both the black background and the white
    // text around it.
    p.setColor(QPalette::Highlight, QColor(0xff, 0xff, 0x00));
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::PlaceholderText, QColor(0xc0, 0xc0, 0xc0));
    p.setColor(QPalette::Mid, QColor(0x80, 0x80, 0x80));
    p.setColor(QPalette::Midlight, QColor(0xa0, 0xa0, 0xa0));
    return p;
}

} // namespace A11y
