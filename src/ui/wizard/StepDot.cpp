/*
 * Draws one step of the wizard's header as a circle and a label. The dot holds its own zero-based
 * index and the current step; the nested circle only paints, asking the dot for its colours and
 * check mark each time. A lower index than the current step means done, an equal one current, a
 * higher one still ahead.
 */
#include "ui/wizard/StepDot.h"

#include "ui/common/Symbols.h"
#include "ui/common/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

class StepDot::Circle final : public QWidget {
public:
    explicit Circle(const StepDot* dot) : m_dot(dot) { setFixedSize(kDiameter, kDiameter); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_dot->fillColor());
        painter.drawEllipse(QRectF(rect()));
        if (m_dot->showsCheckmark()) {
            const qreal side = 9;
            // Centres the glyph: (18 - 9) / 2 leaves 4.5 pixels on each side.
            const QRectF glyph((width() - side) / 2, (height() - side) / 2, side, side);
            Symbols::paint(painter, glyph, QStringLiteral("checkmark"), Qt::white);
            return;
        }
        painter.setPen(m_dot->numberColor());
        painter.setFont(Theme::font(9, QFont::DemiBold));
        // The index counts from 0 and the display from 1, so index 0 shows "1".
        painter.drawText(rect(), Qt::AlignCenter, QString::number(m_dot->m_index + 1));
    }

private:
    const StepDot* m_dot;
};

StepDot::StepDot(int index, const QString& label, QWidget* parent)
    : QWidget(parent), m_index(index), m_circle(new Circle(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    row->addWidget(m_circle);
    m_label = Theme::label(label, Theme::font(10), Theme::secondary());
    row->addWidget(m_label);
    // Must follow the creation of m_label, which setCurrentStep recolours.
    setCurrentStep(0);
}

void StepDot::setCurrentStep(int step) {
    m_step = step;
    Theme::setText(m_label, Theme::font(10),
                   m_index == step ? Theme::primary() : Theme::secondary());
    // The circle reads m_step only when painting, so without this it would keep showing the old
    // step.
    m_circle->update();
}

// At step 2, dots 0 to 2 get the accent colour and dot 3 stays pale.
QColor StepDot::fillColor() const {
    return m_index <= m_step ? Theme::accent() : Theme::withOpacity(Theme::primary(), 0.1);
}

QColor StepDot::numberColor() const {
    return m_index == m_step ? QColor(Qt::white) : Theme::secondary();
}

QString StepDot::label() const {
    return m_label->text();
}
