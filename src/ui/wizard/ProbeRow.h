#pragma once

#include "archive/ProbeCheck.h"

#include <QColor>
#include <QString>

#include "ui/wizard/WizardLook.h"

// One check of a target probe with its status icon.
class ProbeRow final : public WizardLook::RoundedPanel {
    Q_OBJECT

public:
    explicit ProbeRow(const ProbeCheck& check, QWidget* parent = nullptr);

    const ProbeCheck& check() const { return m_check; }

    static QString statusSymbol(CheckStatus status);
    static QColor statusColor(CheckStatus status);

private:
    const ProbeCheck m_check;
};
