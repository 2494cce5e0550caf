/*
 * Keeps a widget's colours right across palette changes and works out which colours can be read on
 * which. SetFixedColours hangs a TFixedColours object on the widget; it applies the colours at
 * once and again when the application palette changes, asking UseFixedColours each time.
 * WarningTextColour keeps no such watch: its caller must ask again after a change.
 */
#include "mqFixedColours.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <cmath>

namespace {

constexpr double kMinimumContrast = 4.5;
const QColor kWarningRed(0xc0, 0x00, 0x00);

double Luminance(const QColor& c)
{
    auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = c.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) +
           0.0722 * channel(rgb.blueF());
}

// Re-applies the colours when the application palette changes.
class TFixedColours final : public QObject
{
public:
    TFixedColours(QWidget* w, const QColor& background, const QColor& text,
                  QPalette::ColorRole baseRole, QPalette::ColorRole textRole)
        : QObject(w), FWidget(w), FBackground(background), FText(text), FBaseRole(baseRole),
          FTextRole(textRole)
    {
        // The application hears of every palette change; a widget only of some.
        qApp->installEventFilter(this);
        Apply();
    }

    void Apply()
    {
        // The application's palette, not the widget's own: the latter already holds the colours
        // set by an earlier Apply and could not give the palette's roles back.
        const QPalette app = QApplication::palette(FWidget);
        QPalette p = FWidget->palette();
        const bool fixed = UseFixedColours();
        p.setColor(FBaseRole, fixed ? FBackground : app.color(FBaseRole));
        p.setColor(FTextRole, fixed ? FText : app.color(FTextRole));
        FWidget->setPalette(p);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
            Apply();
        return false;
    }

private:
    QWidget* FWidget;
    QColor FBackground;
    QColor FText;
    QPalette::ColorRole FBaseRole;
    QPalette::ColorRole FTextRole;
};

} // namespace

double ColourContrast(const QColor& a, const QColor& b)
{
    const double la = Luminance(a);
    const double lb = Luminance(b);
    // Black and white give 1.05 / 0.05 = 21, equal colours 1; the order of the arguments does not
    // matter.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool UseFixedColours()
{
    if (qApp->property("highContrast").toBool())
        return false;
    return QApplication::palette().color(QPalette::Window).lightnessF() >= 0.5;
}

void SetFixedColours(QWidget* w, const QColor& background, const QColor& text,
                     QPalette::ColorRole baseRole, QPalette::ColorRole textRole)
{
    // An old object left in place would put its own colours back at the next palette change.
    // Deleting it at once would alter the child list during the loop.
    for (QObject* child : w->children())
        if (auto* old = dynamic_cast<TFixedColours*>(child))
            old->deleteLater();
    new TFixedColours(w, background, text, baseRole, textRole);
}

QColor WarningTextColour(const QPalette& palette, QPalette::ColorRole background)
{
    const QColor behind = palette.color(background);
    if (UseFixedColours() && ColourContrast(kWarningRed, behind) >= kMinimumContrast)
        return kWarningRed;
    const bool dark = behind.lightnessF() < 0.5;
    // Tries 60 up to 95 on a dark background, 40 down to 5 on a light one. On black, 60 already
    // gives about 5.8.
    for (int lightness = dark ? 60 : 40; lightness > 0 && lightness < 100;
         lightness += dark ? 5 : -5) {
        const QColor red = QColor::fromHslF(0.0, 1.0, lightness / 100.0);
        if (ColourContrast(red, behind) >= kMinimumContrast)
            return red;
    }
    // Reached on some middle greys: against RGB 127 even white has only about 4.0, so no red can
    // pass.
    return palette.color(QPalette::WindowText);
}
