#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

// A short text on a capsule filled with the text colour at a low opacity: the
// chips and badges of the screens. The font is the widget's font.
class CapsuleLabel final : public QWidget {
    Q_OBJECT

public:
    explicit CapsuleLabel(QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    void setFillOpacity(double opacity);
    // A fill of its own instead of the text colour at the fill opacity.
    void setFillColor(const QColor& fill);
    void setPadding(int horizontal, int vertical);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString m_text;
    QColor m_color = Qt::black;
    double m_fillOpacity = 0.15;
    QColor m_fill;
    int m_horizontalPadding = 8;
    int m_verticalPadding = 3;
};
