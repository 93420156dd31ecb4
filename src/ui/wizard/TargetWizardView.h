#pragma once

#include "model/ArchiveTarget.h"
#include "ui/wizard/TargetWizardState.h"

#include <QDialog>
#include <QList>

#include <optional>

class AppState;
class QLabel;
class QPushButton;
class QScrollArea;
class StepDot;

// The sheet in which an archive target is added or edited in four steps: kind,
// parameters, probe, confirmation. Window-modal over its parent; each
// presentation starts from fresh state.
class TargetWizardView final : public QDialog {
    Q_OBJECT

public:
    // `existing` is the target to edit, or none to add one.
    TargetWizardView(AppState* state, std::optional<ArchiveTarget> existing,
                     QWidget* parent = nullptr,
                     TargetWizardState::Prober prober = TargetWizardState::engineProber());

    // A new sheet over `parent`, gone once it closes.
    static TargetWizardView* present(QWidget* parent, AppState* state,
                                     std::optional<ArchiveTarget> existing = std::nullopt);

    TargetWizardState* wizard() const { return m_wizard; }
    // The current step's page.
    QWidget* page() const { return m_page; }
    QLabel* titleLabel() const { return m_title; }
    const QList<StepDot*>& stepDots() const { return m_dots; }
    QPushButton* backButton() const { return m_back; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* primaryButton() const { return m_primary; }

    static constexpr int kWidth = 880;
    static constexpr int kHeight = 660;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showStep();
    void showFooter();

    TargetWizardState* m_wizard;
    bool m_prepared = false;
    QLabel* m_title;
    QList<StepDot*> m_dots;
    QScrollArea* m_scroll;
    QWidget* m_page = nullptr;
    QPushButton* m_back;
    QPushButton* m_cancel;
    QPushButton* m_primary;
};
