/*
 * Supplies the colours and fonts of the views and styles widgets with them through palettes, fonts
 * and dynamic properties. apply() sets the application-wide style, palette and font, and has to
 * run before font() if its family is to be picked up, since font() copies the application's font
 * as it stands. The button helpers build on each other: a style function sets palette and icon,
 * then setControlSize() adjusts font and icon size and stores the size under a name from
 * ViewStyle. Functions that change a palette start from the widget's own, so roles they do not
 * touch keep their colours.
 */
#include "ui/common/Theme.h"

#include "ui/common/Symbols.h"
#include "ui/common/ViewStyle.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>

namespace Theme {

namespace {

constexpr int kBodyPixelSize = 13;
constexpr int kButtonIconSize = 14;

QColor rgb(double red, double green, double blue, double alpha = 1.0) {
    return QColor::fromRgbF(float(red), float(green), float(blue), float(alpha));
}

QColor disabledText() {
    return rgb(0, 0, 0, 0.25);
}

// Sets three roles because labels, text widgets and buttons each read a different one. The
// disabled group is derived from the same colour: an alpha of 0.85 becomes 0.85 * 0.45, about
// 0.38.
void setTextColor(QPalette& palette, const QColor& color) {
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, color);
        palette.setColor(group, QPalette::Text, color);
        palette.setColor(group, QPalette::ButtonText, color);
    }
    const QColor faded = withOpacity(color, 0.45);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, faded);
    palette.setColor(QPalette::Disabled, QPalette::Text, faded);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, faded);
}

QPalette lightPalette() {
    QPalette palette(QColor(0xfc, 0xfc, 0xfc), windowBackground());
    setTextColor(palette, primary());
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::AlternateBase, QColor(0xf4, 0xf5, 0xf5));
    palette.setColor(QPalette::Highlight, accent());
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, accent());
    palette.setColor(QPalette::ToolTipBase, QColor(0xf7, 0xf7, 0xf7));
    palette.setColor(QPalette::ToolTipText, primary());
    palette.setColor(QPalette::PlaceholderText, disabledText());
    // Has to follow setTextColor(), which filled the disabled group with a faded primary(); these
    // lines replace it with disabledText().
    palette.setColor(QPalette::Disabled, QPalette::WindowText, disabledText());
    palette.setColor(QPalette::Disabled, QPalette::Text, disabledText());
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText());
    palette.setColor(QPalette::Disabled, QPalette::Button, QColor(0xf2, 0xf2, 0xf2));
    return palette;
}

} // namespace

void apply(QApplication& app) {
    app.setStyle(new ViewStyle);
    app.setPalette(lightPalette());
    QFont base = app.font();
    // One family for Latin and Chinese text where it is installed, so both share
    // one weight and height; elsewhere the platform's own fallback chain.
    const QString cjk = QStringLiteral("Noto Sans CJK SC");
    if (QFontDatabase::hasFamily(cjk))
        base.setFamilies({cjk});
    base.setPixelSize(kBodyPixelSize);
    app.setFont(base);
}

QColor primary() {
    return rgb(0, 0, 0, 0.85);
}

QColor secondary() {
    return rgb(0, 0, 0, 0.5);
}

QColor tertiary() {
    return rgb(0, 0, 0, 0.26);
}

QColor accent() {
    return rgb(0, 0.478, 1);
}

QColor windowBackground() {
    return QColor(0xec, 0xec, 0xec);
}

QColor orange() {
    return rgb(1, 0.584, 0);
}

QColor blue() {
    return rgb(0, 0.478, 1);
}

QColor green() {
    return rgb(0.157, 0.804, 0.255);
}

QColor red() {
    return rgb(1, 0.231, 0.188);
}

QColor purple() {
    return rgb(0.686, 0.322, 0.871);
}

QColor withOpacity(QColor color, double opacity) {
    // Multiplies rather than replaces, so repeated calls add up: 0.5 applied twice to an opaque
    // colour leaves 0.25.
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

QFont font(int pixelSize, QFont::Weight weight, Design design) {
    // The rounded design has no counterpart among the installed families; it
    // keeps the standard one.
    QFont result = design == Design::monospaced
                       ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
                       : QApplication::font();
    result.setPixelSize(pixelSize);
    result.setWeight(weight);
    return result;
}

QFont body() {
    return font(kBodyPixelSize);
}

QFont caption() {
    return font(10);
}

QFont headline() {
    return font(13, QFont::Bold);
}

QFont subheadline() {
    return font(11);
}

void setText(QWidget* widget, const QFont& font, const QColor& color) {
    widget->setFont(font);
    QPalette palette = widget->palette();
    setTextColor(palette, color);
    widget->setPalette(palette);
}

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* result = new QLabel(parent);
    // With the format fixed first, markup in the text is shown as typed; QLabel would otherwise
    // guess the format.
    result->setTextFormat(Qt::PlainText);
    result->setText(text);
    setText(result, font, color);
    return result;
}

// An empty symbol name leaves an icon already on the button in place. A given one resets the icon
// size to 14, so setControlSize() has to come after this call.
void setProminent(QPushButton* button, const QString& symbolName) {
    QPalette palette = button->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Button, accent());
        palette.setColor(group, QPalette::ButtonText, Qt::white);
    }
    palette.setColor(QPalette::Disabled, QPalette::Button, QColor(0xe3, 0xe3, 0xe3));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText());
    button->setPalette(palette);
    // An auto-default button in a dialog becomes the one Enter presses when it gets the focus.
    button->setAutoDefault(false);
    button->setProperty(ViewStyle::kProminent, true);
    if (!symbolName.isEmpty()) {
        button->setIcon(Symbols::icon(symbolName, Qt::white, disabledText()));
        button->setIconSize(QSize(kButtonIconSize, kButtonIconSize));
    }
}

void setDefaultStyle(QPushButton* button, const QString& symbolName) {
    button->setAutoDefault(false);
    if (!symbolName.isEmpty()) {
        button->setIcon(Symbols::icon(symbolName, primary(), disabledText()));
        button->setIconSize(QSize(kButtonIconSize, kButtonIconSize));
    }
}

void setLink(QPushButton* button) {
    button->setFlat(true);
    button->setAutoDefault(false);
    button->setProperty(ViewStyle::kLink, true);
    button->setCursor(Qt::PointingHandCursor);
    QPalette palette = button->palette();
    // Covers the disabled state as well: the accent at 0.45 opacity.
    setTextColor(palette, accent());
    button->setPalette(palette);
}

void setControlSize(QAbstractButton* button, ControlSize size) {
    struct Metrics {
        int fontSize;
        int iconSize;
    };
    // Indexed by the value of ControlSize, so the rows must keep the order regular, small, mini.
    static constexpr Metrics kMetrics[] = {{kBodyPixelSize, kButtonIconSize}, {11, 12}, {9, 10}};
    const Metrics& metrics = kMetrics[int(size)];
    // Changes a copy of the button's own font, so family and weight stay.
    QFont font = button->font();
    font.setPixelSize(metrics.fontSize);
    button->setFont(font);
    if (!button->icon().isNull())
        button->setIconSize(QSize(metrics.iconSize, metrics.iconSize));
    button->setProperty(ViewStyle::kControlSize, int(size));
}

QPushButton* button(const QString& text, ControlSize size, const QString& symbolName) {
    auto* result = new QPushButton(text);
    // The style comes first: it sets the icon and its regular size, which the next call replaces
    // with the one for `size`.
    setDefaultStyle(result, symbolName);
    setControlSize(result, size);
    return result;
}

QWidget* divider(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A plain QWidget does not paint its palette's Window colour unless told to fill its
    // background.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, withOpacity(QColor(Qt::black), 0.1));
    line->setPalette(palette);
    return line;
}

void setWindowBackground(QWidget* widget) {
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, windowBackground());
    widget->setPalette(palette);
}

QScrollArea* verticalScroll(QWidget* content) {
    // Has no parent yet: the caller places it in a layout or deletes it, and `content` belongs to
    // it after setWidget().
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Content whose minimum width exceeds the view is cut off, not scrolled sideways.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    return scroll;
}

} // namespace Theme
