/*
 * Builds small layout pieces without a parent, which the caller has to place or delete.
 */
#include "ui/common/Layouts.h"

#include <QHBoxLayout>
#include <QWidget>

namespace Layouts {

QHBoxLayout* row(int spacing) {
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QWidget* wrap(QLayout* layout) {
    auto* widget = new QWidget;
    layout->setContentsMargins(0, 0, 0, 0);
    // The widget takes ownership of the layout.
    widget->setLayout(layout);
    return widget;
}

} // namespace Layouts
