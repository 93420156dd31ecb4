#pragma once

#include <QList>
#include <QWidget>

class KindCard;
class TargetWizardState;

// Step 0: the four kinds as cards, and a word on choosing.
class KindPickerPage final : public QWidget {
    Q_OBJECT

public:
    explicit KindPickerPage(TargetWizardState* wizard, QWidget* parent = nullptr);

    const QList<KindCard*>& cards() const { return m_cards; }

private:
    void showSelection();

    TargetWizardState* m_wizard;
    QList<KindCard*> m_cards;
};
