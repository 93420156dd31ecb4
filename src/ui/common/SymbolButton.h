#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

// A button that is only a symbol, with no bezel: the plain and borderless
// buttons of the screens. Pressed it dims; disabled it fades.
class SymbolButton final : public QAbstractButton {
    Q_OBJECT

public:
    SymbolButton(const QString& symbolName, const QColor& color, int pixelSize,
                 QWidget* parent = nullptr);

    QString symbol() const { return m_symbol; }
    QColor color() const { return m_color; }
    void setSymbol(const QString& symbolName, const QColor& color);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static constexpr int kPadding = 2;

    QString m_symbol;
    QColor m_color;
    int m_pixelSize;
};
