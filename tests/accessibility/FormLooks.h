#pragma once

// The looks each form is checked in (the desktop's palette, a 14 pt application font, a dark
// and a high-contrast palette) and every check of the library over one view of a form. A
// TLookScope sets its look on the application and puts the old one back when it goes.

#include "A11yChecks.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QStyle>

#include <gtest/gtest.h>

#include <ostream>

namespace A11y {

struct TLook
{
    const char* Name;
    int PointSize; // 0: the application's font
    QPalette (*Palette)();
};

inline void PrintTo(const TLook& look, std::ostream* os)
{
    *os << look.Name;
}

inline QPalette StandardPalette()
{
    return QApplication::style()->standardPalette();
}

inline const TLook kLooks[] = {{"default", 0, StandardPalette},
                               {"font14", 14, StandardPalette},
                               {"dark", 0, DarkPalette},
                               {"highContrast", 0, HighContrastPalette}};

inline std::string LookName(const ::testing::TestParamInfo<TLook>& info)
{
    return info.param.Name;
}

class TLookScope
{
public:
    explicit TLookScope(const TLook& look)
        : FLook(look), FFont(QApplication::font()), FPalette(QApplication::palette())
    {
        if (look.PointSize > 0) {
            QFont font = FFont;
            font.setPointSize(look.PointSize);
            QApplication::setFont(font);
        }
        QApplication::setPalette(look.Palette());
    }
    ~TLookScope()
    {
        QApplication::setFont(FFont);
        QApplication::setPalette(FPalette);
    }
    TLookScope(const TLookScope&) = delete;
    TLookScope& operator=(const TLookScope&) = delete;

    // "view at 1.5x, dark" for failure messages.
    QString Where(const QString& view) const
    {
        return QStringLiteral("%1 at %2x, %3")
            .arg(view)
            .arg(QGuiApplication::primaryScreen()->devicePixelRatio())
            .arg(QLatin1String(FLook.Name));
    }

private:
    TLook FLook;
    QFont FFont;
    QPalette FPalette;
};

// Lets posted layout requests and the fits they cause run.
inline void Settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Every check over one view of a form; where names the view in failures.
inline void ExpectAccessible(QWidget* window, const QString& where)
{
    Settle();
    const std::string at = where.toStdString();
    auto expectNone = [&at](const QStringList& faults, const char* what) {
        EXPECT_TRUE(faults.isEmpty()) << at << ": " << what << ":\n  "
                                      << faults.join(QStringLiteral("\n  ")).toStdString();
    };
    expectNone(UnnamedControls(window), "controls without a name");
    expectNone(ClippedTexts(window), "clipped texts");
    expectNone(MnemonicClashes(window), "mnemonic clashes");
    expectNone(MissingMnemonics(window), "missing mnemonics");
    expectNone(LowContrast(window), "low contrast");
    expectNone(TabOrderFaults(window), "Tab order");
}

} // namespace A11y
