#pragma once

#include <QColor>
#include <QFont>

class QAbstractButton;
class QApplication;
class QLabel;
class QPushButton;
class QScrollArea;
class QWidget;

// The one light look of every screen: Fusion with a fixed light palette, the
// text colours, the named system colours and the fonts the views use. Sizes are
// in pixels, one pixel for each point of the original design.
namespace Theme {

// Fusion style, the light palette and the 13-pixel body font for the whole application.
void apply(QApplication& app);

// Text colours: primary for ordinary text, secondary and tertiary for less important text.
QColor primary();
QColor secondary();
QColor tertiary();
QColor accent();
QColor windowBackground();

QColor orange();
QColor blue();
QColor green();
QColor red();
QColor purple();

// `color` with its opacity multiplied by `opacity`.
QColor withOpacity(QColor color, double opacity);

enum class Design { standard, rounded, monospaced };

QFont font(int pixelSize, QFont::Weight weight = QFont::Normal, Design design = Design::standard);
QFont body();
QFont caption();
QFont headline();
QFont subheadline();

// Sets the font and the text colour a label, button or painted text widget uses.
void setText(QWidget* widget, const QFont& font, const QColor& color);

// A label of plain text (never rich text: some texts come from outside) in `font` and `color`.
QLabel* label(const QString& text, const QFont& font, const QColor& color,
              QWidget* parent = nullptr);

// The button styles of the screens. The icon of a button is tinted to match its text.
void setProminent(QPushButton* button, const QString& symbolName = QString());
void setDefaultStyle(QPushButton* button, const QString& symbolName = QString());
void setLink(QPushButton* button);

// The three sizes of a control: the font, height and padding of a button.
enum class ControlSize { regular, small, mini };
void setControlSize(QAbstractButton* button, ControlSize size);
// A button of the default style in `size`, with an optional symbol before its text.
QPushButton* button(const QString& text, ControlSize size, const QString& symbolName = QString());

// A one-pixel separator line between the parts of a screen.
QWidget* divider(QWidget* parent = nullptr);

// Fills `widget` with the window background colour, as every screen stands on it.
void setWindowBackground(QWidget* widget);
// A frameless view scrolling `content` vertically; the content follows its width.
QScrollArea* verticalScroll(QWidget* content);

} // namespace Theme
