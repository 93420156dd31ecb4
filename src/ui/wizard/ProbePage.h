#pragma once

#include <QList>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;
class ProbeRow;
class TargetWizardState;

// Step 2: the probe's checks as they arrive, and its verdict once it is done.
class ProbePage final : public QWidget {
    Q_OBJECT

public:
    explicit ProbePage(TargetWizardState* wizard, QWidget* parent = nullptr);

    QPushButton* probeButton() const { return m_button; }
    QList<ProbeRow*> rows() const;
    // The verdict card's title, absent until a probe has completed.
    QLabel* verdictLabel() const { return m_verdict; }

private:
    void showProbe();

    TargetWizardState* m_wizard;
    QPushButton* m_button;
    QWidget* m_body = nullptr;
    QVBoxLayout* m_column;
    QLabel* m_verdict = nullptr;
};
