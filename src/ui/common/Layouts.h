#pragma once

class QHBoxLayout;
class QLayout;
class QWidget;

// The small layout pieces the cards are built of.
namespace Layouts {

// A horizontal row without margins.
QHBoxLayout* row(int spacing);
// A plain widget holding `layout`, whose margins become 0.
QWidget* wrap(QLayout* layout);

} // namespace Layouts
