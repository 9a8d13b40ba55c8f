#include "ThemeStyle.h"

#include <QGuiApplication>

#include <cmath>

QColor SemanticColors::primary(const QPalette &palette)
{
    return palette.color(QPalette::WindowText);
}

QColor SemanticColors::secondary(const QPalette &palette)
{
    return palette.color(secondaryRole);
}

QColor SemanticColors::controlBackground(const QPalette &palette)
{
    return palette.color(QPalette::Base);
}

QColor SemanticColors::windowBackground(const QPalette &palette)
{
    return palette.color(QPalette::Window);
}

QColor SemanticColors::accent(const QPalette &palette)
{
    return palette.color(QPalette::Highlight);
}

QColor SemanticColors::withOpacity(QColor color, qreal opacity)
{
    color.setAlphaF(float(color.alphaF() * qBound<qreal>(0.0, opacity, 1.0)));
    return color;
}

QPalette themePalette(ColorScheme scheme, const QColor &accent)
{
    struct Colors {
        const char *window, *text, *base, *alternateBase, *button, *light, *midlight, *mid, *dark, *shadow,
            *secondary, *disabledText, *toolTip;
    };
    static constexpr Colors lightColors{"#F2F2F4", "#1D1D1F", "#FFFFFF", "#F5F5F7", "#F7F7F8", "#FFFFFF",
                                        "#E5E5EA", "#C7C7CC", "#AEAEB2", "#8E8E93", "#6E6E73", "#A1A1A6",
                                        "#FFFFFF"};
    static constexpr Colors darkColors{"#2A2A2C", "#F2F2F7", "#1C1C1E", "#242426", "#3A3A3C", "#4A4A4C",
                                       "#404042", "#2C2C2E", "#18181A", "#000000", "#98989F", "#636366",
                                       "#3A3A3C"};
    const Colors &c = scheme == ColorScheme::dark ? darkColors : lightColors;
    const auto color = [](const char *hex) { return QColor(QLatin1String(hex)); };

    QPalette palette;
    palette.setColor(QPalette::Window, color(c.window));
    palette.setColor(QPalette::WindowText, color(c.text));
    palette.setColor(QPalette::Base, color(c.base));
    palette.setColor(QPalette::AlternateBase, color(c.alternateBase));
    palette.setColor(QPalette::ToolTipBase, color(c.toolTip));
    palette.setColor(QPalette::ToolTipText, color(c.text));
    palette.setColor(QPalette::PlaceholderText, color(c.secondary));
    palette.setColor(QPalette::Text, color(c.text));
    palette.setColor(QPalette::Button, color(c.button));
    palette.setColor(QPalette::ButtonText, color(c.text));
    palette.setColor(QPalette::BrightText, QColor(Qt::white));
    palette.setColor(QPalette::Light, color(c.light));
    palette.setColor(QPalette::Midlight, color(c.midlight));
    palette.setColor(QPalette::Mid, color(c.mid));
    palette.setColor(QPalette::Dark, color(c.dark));
    palette.setColor(QPalette::Shadow, color(c.shadow));
    const QColor highlight = accent.isValid() ? accent.toRgb() : QColor(10, 132, 255);
    palette.setColor(QPalette::Highlight, highlight);
    palette.setColor(QPalette::HighlightedText, QColor(Qt::white));
    palette.setColor(QPalette::Link, highlight);
    palette.setColor(QPalette::LinkVisited, scheme == ColorScheme::dark ? highlight.lighter(125)
                                                                        : highlight.darker(125));
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, color(c.disabledText));
    }
    palette.setColor(QPalette::Disabled, QPalette::Highlight, color(c.mid));
    palette.setColor(QPalette::Disabled, QPalette::HighlightedText, color(c.disabledText));
    return palette;
}

QFont ThemeFonts::system(qreal size, QFont::Weight weight)
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(qMax(1, int(std::lround(size))));
    font.setWeight(weight);
    return font;
}
