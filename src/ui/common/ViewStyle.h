#pragma once

#include <QProxyStyle>

// Fusion with the button looks of the screens: roomier rounded push buttons, a
// flat accent fill for prominent ones, no panel for link buttons, and a little
// more room between a button's icon and its text.
class ViewStyle final : public QProxyStyle {
    Q_OBJECT

public:
    ViewStyle();

    // The dynamic properties Theme sets on a QPushButton to choose its look.
    static constexpr const char* kProminent = "orvaneProminent";
    static constexpr const char* kLink = "orvaneLink";
    // An int: 0 regular, 1 small, 2 mini.
    static constexpr const char* kControlSize = "orvaneControlSize";

    void polish(QWidget* widget) override;
    using QProxyStyle::polish;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
};
