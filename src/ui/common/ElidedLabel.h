#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <limits>

// Plain text on a limited number of lines, cut with "…" where it does not fit:
// at the end, or in the middle so both ends of a path stay readable. A single
// line may first shrink its font down to a minimum scale. An optional symbol is
// drawn before the text in the text colour. Font and colour come from the
// widget's font and palette (Theme::setText).
class ElidedLabel final : public QWidget {
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    void setSymbol(const QString& symbolName);
    QString symbol() const { return m_symbol; }
    // Qt::ElideRight (the default) or Qt::ElideMiddle. On several lines the middle
    // mode takes the cut out of the middle of the whole text.
    void setElideMode(Qt::TextElideMode mode);
    void setMaximumLineCount(int lines);
    // As a line count: wrapped, anywhere a word does not fit, and never cut.
    static constexpr int kAnyLineCount = std::numeric_limits<int>::max();
    void setMinimumScaleFactor(double factor);
    // Qt::AlignLeft (the default) or Qt::AlignRight.
    void setAlignment(Qt::Alignment alignment);

    // The lines as painted at the current width.
    QStringList displayedLines() const;
    QString displayedText() const { return displayedLines().join(QLatin1Char('\n')); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Fitted {
        int width = -1;
        QFont font;
        QStringList lines;
    };

    const Fitted& fitted(int width) const;
    int symbolSide() const;
    int symbolSpace() const;
    void textChanged();

    QString m_text;
    QString m_symbol;
    Qt::TextElideMode m_elideMode = Qt::ElideRight;
    int m_maximumLines = 1;
    double m_minimumScale = 1.0;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    mutable Fitted m_fitted;
};
