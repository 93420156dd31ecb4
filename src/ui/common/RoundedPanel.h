#pragma once

#include <QColor>
#include <QWidget>

// A plain container painted as a filled rounded rectangle: the tinted rows and
// banners of the screens. Its layout and children are the caller's.
class RoundedPanel final : public QWidget {
    Q_OBJECT

public:
    RoundedPanel(const QColor& fill, qreal radius, QWidget* parent = nullptr);

    QColor fill() const { return m_fill; }
    void setFill(const QColor& fill);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill;
    qreal m_radius;
};
