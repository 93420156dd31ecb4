#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

class QPainter;
class QRectF;

// The icons of the views, named by symbol name ("trash", "sparkles"). Each name
// stands for a symbolic icon of the Adwaita theme compiled into the application
// (see symbols.txt); every icon is drawn in one colour chosen where it is used.
// A name outside the table draws nothing and logs a warning.
namespace Symbols {

bool contains(const QString& name);
// Warns now when `name` is not in the table, so a wrong name is reported where
// a widget is given it rather than when (or if) it is painted. Widget tests
// fail on that warning.
void require(const QString& name);
// Every name of the table, sorted.
QStringList names();

// The symbol in `color`, fitted into a square of `pixelSize` logical pixels.
QPixmap pixmap(const QString& name, const QColor& color, int pixelSize,
               qreal devicePixelRatio = 1.0);
// An icon drawing the symbol in `color` at any size; `disabledColor` (default:
// `color` faded) when its button is disabled.
QIcon icon(const QString& name, const QColor& color, const QColor& disabledColor = QColor());
void paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color);

} // namespace Symbols
