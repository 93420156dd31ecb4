#pragma once

#include "model/ArchiveTarget.h"
#include "ui/common/ElidedComboBox.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class AppState;
class ElidedLabel;
class ItemListFrame;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class SymbolButton;
class SymbolView;
class TargetWizardView;

// The "归档" screen: the cold folders, the target they go to, "传完删本地" and
// "开始归档" or "停止" with the run's progress.
class ArchiveView final : public QWidget {
    Q_OBJECT

public:
    explicit ArchiveView(AppState* state, QWidget* parent = nullptr);

    ItemListFrame* frame() const { return m_frame; }
    // Shown only while there are targets.
    ElidedComboBox* targetPicker() const { return m_picker; }
    SymbolView* kindIcon() const { return m_kindIcon; }
    SymbolButton* addAnotherButton() const { return m_addAnother; }
    // Shown only while there are none.
    QPushButton* addFirstButton() const { return m_addFirst; }
    QCheckBox* deleteAfterSwitch() const { return m_deleteAfter; }
    QLabel* selectionLabel() const { return m_selection; }
    QPushButton* startButton() const { return m_start; }
    QPushButton* stopButton() const { return m_stop; }
    QProgressBar* progressBar() const { return m_progress; }
    ElidedLabel* workMessageLabel() const { return m_workMessage; }
    // The wizard sheet while it is shown.
    TargetWizardView* wizardSheet() const;

    // The symbol beside the picker: the kind of the active target, or a plain disk.
    static QString kindSymbol(const std::optional<ArchiveTarget>& target);

private:
    void showTargets();
    void showFooter();
    void showProgress();
    void presentWizard();

    AppState* m_state;
    ItemListFrame* m_frame;
    QWidget* m_targetControls;
    SymbolView* m_kindIcon;
    ElidedComboBox* m_picker;
    SymbolButton* m_addAnother;
    QPushButton* m_addFirst;
    QWidget* m_progressBlock;
    QProgressBar* m_progress;
    ElidedLabel* m_workMessage;
    QCheckBox* m_deleteAfter;
    QLabel* m_selection;
    QPushButton* m_start;
    QPushButton* m_stop;
    QPointer<TargetWizardView> m_sheet;
};
