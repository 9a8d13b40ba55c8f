#pragma once

#include <QBrush>
#include <QIcon>
#include <QImage>
#include <QRectF>
#include <QString>

#include <functional>

class QPainter;

// The symbols the pages name ("mic.fill", "checkmark", ...): each maps to a
// freedesktop icon-theme name and to our own compiled-in SVG. Symbols are
// used as shapes: only their coverage counts, and they are filled with the
// colour or gradient the caller gives, so monochrome ("-symbolic") theme
// icons are the only ones asked for. A symbol is never empty: a theme that
// lacks it, or draws nothing, gives way to our drawing. Main thread only.
namespace SystemSymbols {

// How a theme icon is found; the default asks the current icon theme.
using ThemeLookup = std::function<QIcon(const QString &themeName)>;

// The icon-theme name of a symbol; empty when only our drawing serves.
QString themeIconName(const QString &symbol);
// Whether we carry a drawing of the symbol.
bool hasDrawing(const QString &symbol);

// The symbol's coverage at `pixels` (device pixels): alpha only, from the
// theme when it draws something there, else our drawing; a null image for
// a name we do not know.
QImage coverage(const QString &symbol, const QSize &pixels, const ThemeLookup &lookup = {});

// Fills the symbol's shape with `brush`, fitted into `rect` (aspect kept).
void paint(QPainter &painter, const QRectF &rect, const QString &symbol, const QBrush &brush);

// The symbol filled with one colour, as an icon `size` wide and high (for
// buttons and menu items), drawn at the screen's pixel ratio.
QIcon icon(const QString &symbol, const QColor &color, int size = 16);

// The symbol in the accent (the application palette's highlight) at the
// moment it is drawn: it follows a change of accent colour.
QIcon accentIcon(const QString &symbol);

} // namespace SystemSymbols

// Makes the compiled-in artwork of the theme folder available (the library
// is static: its resources are registered on first use).
void ensureThemeResources();
