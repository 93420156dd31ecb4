#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;

// One of the four dots in the wizard's header: a check mark for a step done,
// the number otherwise, and the step's label.
class StepDot final : public QWidget {
    Q_OBJECT

public:
    StepDot(int index, const QString& label, QWidget* parent = nullptr);

    void setCurrentStep(int step);

    // What the dot shows now, for tests.
    QColor fillColor() const;
    bool showsCheckmark() const { return m_index < m_step; }
    QColor numberColor() const;
    QString label() const;

    static constexpr int kDiameter = 18;

private:
    class Circle;

    const int m_index;
    int m_step = 0;
    Circle* m_circle;
    QLabel* m_label;
};
