#pragma once

#include <QWidget>

class QLayout;

// The rounded card that screens put their sections in. Its content, built once
// by the caller, is padded 18 on every side and takes the card's full width.
class Card final : public QWidget {
    Q_OBJECT

public:
    explicit Card(QWidget* content, QWidget* parent = nullptr);
    // A card around a plain widget holding `contentLayout`.
    explicit Card(QLayout* contentLayout, QWidget* parent = nullptr);

    QWidget* content() const { return m_content; }

    static constexpr int kPadding = 18;
    static constexpr qreal kCornerRadius = 14;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_content;
};
