#pragma once

#include <QWidget>

class ElidedLabel;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class TargetWizardState;

// Step 3: the name, the summary of the target about to be saved and the safety note.
class ConfirmationPage final : public QWidget {
    Q_OBJECT

public:
    explicit ConfirmationPage(TargetWizardState* wizard, QWidget* parent = nullptr);

    QLineEdit* nameField() const { return m_name; }
    // The value shown beside `label` ("主机", "端口", "目录", "传输", "剩余").
    ElidedLabel* value(const QString& label) const;
    // "体检通过", shown only when every check passed.
    QWidget* passedLabel() const { return m_passed; }

private:
    void showSummary();

    TargetWizardState* m_wizard;
    QLineEdit* m_name;
    QWidget* m_passed;
    QVBoxLayout* m_rows;
};
