#pragma once

#include <QAbstractButton>
#include <QVariantAnimation>

// An on/off switch: a capsule track with a round knob that slides to the
// trailing end when on. Checkable; toggled() reports every change.
class SwitchButton final : public QAbstractButton {
    Q_OBJECT

public:
    enum class Size { regular, mini };

    explicit SwitchButton(Size size = Size::regular, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void checkStateSet() override;
    void nextCheckState() override;

private:
    void animateTo(bool on);

    Size m_size;
    double m_position = 0.0; // 0 off, 1 on
    QVariantAnimation m_animation;
};
