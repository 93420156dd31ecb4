#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

// One symbol drawn in one colour, optionally centred on a rounded square.
class SymbolView final : public QWidget {
    Q_OBJECT

public:
    SymbolView(const QString& symbolName, const QColor& color, int pixelSize,
               QWidget* parent = nullptr);

    QString symbol() const { return m_symbol; }
    void setSymbol(const QString& symbolName);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    // A `side` × `side` square of `fill` with corner radius `radius` behind the symbol.
    void setBackground(const QColor& fill, int side, qreal radius);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    QColor m_color;
    int m_pixelSize;
    QColor m_fill;
    int m_side = 0;
    qreal m_radius = 0;
};
