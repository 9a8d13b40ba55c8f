#pragma once

#include "Theme/ColorScheme.h"

#include <QColor>
#include <QFont>
#include <QPalette>

// The colours the views ask for by meaning, mapped to palette roles in this
// one place, so that light and dark need no code of their own:
//   primary            WindowText
//   secondary          PlaceholderText (a label shows it as its foreground role)
//   control background Base
//   window background  Window
//   accent             Highlight
namespace SemanticColors {
QColor primary(const QPalette &palette);
QColor secondary(const QPalette &palette);
QColor controlBackground(const QPalette &palette);
QColor windowBackground(const QPalette &palette);
QColor accent(const QPalette &palette);
// The colour at an opacity, multiplying any it already has.
QColor withOpacity(QColor color, qreal opacity);
// The palette role a widget uses to draw secondary text.
constexpr QPalette::ColorRole secondaryRole = QPalette::PlaceholderText;
} // namespace SemanticColors

// Our own light and dark palettes for the Fusion style, with `accent` as the
// highlight and link colour.
QPalette themePalette(ColorScheme scheme, const QColor &accent);

// Fonts at the sizes the pages give, in device-independent pixels: the
// application font's family at that pixel size and weight. There is no
// rounded design on Linux.
namespace ThemeFonts {
QFont system(qreal size, QFont::Weight weight = QFont::Normal);
inline QFont caption(QFont::Weight weight = QFont::Normal) { return system(10, weight); }
inline QFont caption2(QFont::Weight weight = QFont::Normal) { return system(10, weight); }
inline QFont callout(QFont::Weight weight = QFont::Normal) { return system(12, weight); }
} // namespace ThemeFonts
