#pragma once

#include "ui/wizard/SetupGuide.h"

#include <QList>
#include <QWidget>

class StepRow;

// The setup guide beside the wizard's parameter page: prerequisites, the steps
// with their commands, and the cautions.
class GuidePanel final : public QWidget {
    Q_OBJECT

public:
    // `thisMacHost` is what the user typed as host; the panel shows nothing of it.
    GuidePanel(const SetupGuide& guide, const QString& thisMacHost, QWidget* parent = nullptr);

    const QList<StepRow*>& stepRows() const { return m_rows; }

private:
    QList<StepRow*> m_rows;
};
