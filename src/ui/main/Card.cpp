/*
 * Wraps a content widget in a padded layout and paints a translucent rounded panel with a thin
 * outline behind it.
 */
#include "ui/main/Card.h"

#include "ui/common/Layouts.h"
#include "ui/common/Theme.h"

#include <QPainter>
#include <QVBoxLayout>

Card::Card(QWidget* content, QWidget* parent) : QWidget(parent), m_content(content) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout->setSpacing(0);
    layout->addWidget(content);
}

// Delegates to the widget constructor, so both forms share one setup and content() returns the
// wrapper here, not a widget from the caller's layout.
Card::Card(QLayout* contentLayout, QWidget* parent) : Card(Layouts::wrap(contentLayout), parent) {}

void Card::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A light translucent fill stands for the platform's blurred material.
    const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(Theme::withOpacity(Theme::primary(), 0.06), 1));
    painter.setBrush(QColor(255, 255, 255, 150));
    painter.drawRoundedRect(outline, kCornerRadius, kCornerRadius);
}
