#pragma once

#include <QWidget>

class GuidePanel;
class QLineEdit;
class QPushButton;
class TargetWizardState;

// Step 1: the fields of the chosen kind beside its setup guide.
class ParameterPage final : public QWidget {
    Q_OBJECT

public:
    explicit ParameterPage(TargetWizardState* wizard, QWidget* parent = nullptr);

    // Absent for a mounted disk.
    QLineEdit* hostField() const { return m_host; }
    QLineEdit* portField() const { return m_port; }
    QLineEdit* pathField() const { return m_path; }
    QLineEdit* nameField() const { return m_name; }
    QLineEdit* noteField() const { return m_note; }
    // Only for a mounted disk.
    QPushButton* chooseButton() const { return m_choose; }
    GuidePanel* guidePanel() const { return m_guide; }

private:
    void showFields();
    void pickDirectory();

    TargetWizardState* m_wizard;
    QLineEdit* m_host = nullptr;
    QLineEdit* m_port = nullptr;
    QLineEdit* m_path;
    QLineEdit* m_name;
    QLineEdit* m_note;
    QPushButton* m_choose = nullptr;
    GuidePanel* m_guide;
};
