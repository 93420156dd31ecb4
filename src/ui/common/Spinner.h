#pragma once

#include <QTimer>
#include <QWidget>

// A small indeterminate progress indicator: spokes turning in steps. It turns
// only while it is visible.
class Spinner final : public QWidget {
    Q_OBJECT

public:
    explicit Spinner(int diameter = 16, QWidget* parent = nullptr);

    bool isSpinning() const { return m_timer.isActive(); }

    QSize sizeHint() const override { return QSize(m_diameter, m_diameter); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    static constexpr int kSpokes = 12;

    int m_diameter;
    int m_step = 0;
    QTimer m_timer;
};
