/*
 * Lays a proxy over the Fusion style and takes over the measuring and painting of push buttons,
 * leaving the rest to the base style. Dynamic properties on the widget pick the look and are read
 * again at each call, so the style keeps no state of its own. Layout asks for sizes through
 * sizeFromContents and pixelMetric; painting then goes through drawPrimitive for the panel and
 * drawControl for the label. The two halves must agree: space reserved while measuring is what the
 * label code later fills.
 */
#include "ui/common/ViewStyle.h"

#include "ui/common/Theme.h"

#include <QAbstractButton>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QWidget>

#include <algorithm>

namespace {

// Used both to widen the size hint and to place the text after the icon, so measuring and drawing
// stay in step.
constexpr int kIconGap = 6;
// Per control size: regular, small, mini.
constexpr int kMinimumButtonHeight[] = {24, 20, 16};
// Indexed by controlSize(), like the heights above: both arrays need an entry for each value the
// clamp there lets through.
constexpr int kButtonMargin[] = {14, 9, 6};
constexpr qreal kButtonRadius = 6;

// An unset property reads as an invalid QVariant, which converts to false, so plain buttons need
// no setup.
bool has(const QWidget* widget, const char* property) {
    return widget && widget->property(property).toBool();
}

// The clamp keeps the result a valid array index: an unset property gives 0, a stray 7 gives 2 and
// -1 gives 0.
int controlSize(const QWidget* widget) {
    return widget ? std::clamp(widget->property(ViewStyle::kControlSize).toInt(), 0, 2) : 0;
}

} // namespace

// The proxy takes ownership of the Fusion style handed to it.
ViewStyle::ViewStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void ViewStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    // As on the desktop the screens were drawn for, a click does not move the
    // keyboard focus to a button; a button that a click disables or replaces
    // would otherwise pass the focus on, and a scroll view would jump to it.
    if (qobject_cast<QAbstractButton*>(widget))
        widget->setFocusPolicy(Qt::TabFocus);
}

int ViewStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                           const QWidget* widget) const {
    if (metric == PM_ButtonMargin)
        return has(widget, kLink) ? 2 : kButtonMargin[controlSize(widget)];
    return QProxyStyle::pixelMetric(metric, option, widget);
}

// The link test comes first, so a link that also carries a small or mini size is still measured as
// a link.
QSize ViewStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                  const QWidget* widget) const {
    // A link is as wide as its text; the base style widens text buttons to 80.
    if (type == CT_PushButton && has(widget, kLink))
        return size + QSize(4, 4);
    // Small and mini buttons are as wide as their label; the base style widens
    // every text button to 80.
    if (type == CT_PushButton && controlSize(widget) > 0) {
        const int margin = kButtonMargin[controlSize(widget)];
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        const int gap = button && !button->icon.isNull() && !button->text.isEmpty() ? kIconGap : 0;
        // For a small button with icon and text and contents of 40 by 14, this gives 40 + 6 + 2 *
        // 9 = 64 wide and max(14 + 6, 20) = 20 high.
        return QSize(size.width() + gap + 2 * margin,
                     std::max(size.height() + 6, kMinimumButtonHeight[controlSize(widget)]));
    }
    QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type == CT_PushButton) {
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        if (button && !button->icon.isNull() && !button->text.isEmpty())
            result.rwidth() += kIconGap - 4; // the base style leaves 4
        result.setHeight(std::max(result.height(), kMinimumButtonHeight[controlSize(widget)]));
    }
    return result;
}

void ViewStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                              QPainter* painter, const QWidget* widget) const {
    if (element == PE_PanelButtonCommand && has(widget, kLink))
        return;
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    const bool flat = button && (button->features & QStyleOptionButton::Flat);
    if (element == PE_PanelButtonCommand && !flat) {
        const bool prominent = has(widget, kProminent);
        const bool enabled = option->state & State_Enabled;
        const bool down = option->state & (State_Sunken | State_On);
        QColor fill = Qt::white;
        QColor edge(0, 0, 0, 38);
        if (prominent && enabled) {
            fill = Theme::accent();
            edge = fill.darker(110);
        } else if (prominent) {
            fill = QColor(0xe3, 0xe3, 0xe3);
            edge = QColor(0, 0, 0, 20);
        } else if (!enabled) {
            fill = QColor(0xf6, 0xf6, 0xf6);
            edge = QColor(0, 0, 0, 20);
        }
        // State_On counts as down, so a checked button stays dark; a disabled one keeps its grey
        // whatever its state.
        if (enabled && down)
            fill = fill.darker(112);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(edge);
        painter->setBrush(fill);
        // The half-pixel inset centres the one-pixel pen on whole pixels, which keeps the straight
        // edges sharp under antialiasing.
        const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        painter->drawRoundedRect(box, kButtonRadius, kButtonRadius);
        if ((option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange)) {
            painter->setPen(QPen(Theme::withOpacity(Theme::accent(), 0.5), 2));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(box.adjusted(1, 1, -1, -1), kButtonRadius - 1,
                                     kButtonRadius - 1);
        }
        painter->restore();
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void ViewStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                            const QWidget* widget) const {
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (element == CE_PushButtonLabel && button && !button->icon.isNull() &&
        !button->text.isEmpty()) {
        const bool enabled = button->state & State_Enabled;
        const QRect contents = subElementRect(SE_PushButtonContents, button, widget);
        const QSize icon = button->iconSize;
        const int textWidth = button->fontMetrics.horizontalAdvance(button->text);
        const int total = icon.width() + kIconGap + textWidth;
        // Centres icon, gap and text as one block: 100 wide with a 16 icon and 40 of text leaves
        // (100 - 62) / 2 = 19 on the left. When the block is too wide, it starts at the left edge
        // instead of before it.
        int x = contents.x() + std::max(0, (contents.width() - total) / 2);
        // QRect::center() rounds down, hence the + 1: in a height of 24 from 0 the centre is 11,
        // so a 16 high icon starts at 4 and has 4 free on both sides.
        const QRect iconRect(x, contents.center().y() - icon.height() / 2 + 1, icon.width(),
                             icon.height());
        button->icon.paint(painter, iconRect, Qt::AlignCenter,
                           enabled ? QIcon::Normal : QIcon::Disabled);
        x += icon.width() + kIconGap;
        const QRect textRect(x, contents.y(), contents.right() - x + 1, contents.height());
        drawItemText(painter, textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic,
                     button->palette, enabled, button->text, QPalette::ButtonText);
        return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}
