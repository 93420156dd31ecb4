#pragma once

#include "ui/wizard/SetupGuide.h"

#include <QWidget>

class QLabel;
class SymbolButton;

// One step of a setup guide: its title and location badge, the explanation and,
// when the step has one, its command in a box with a copy button.
class StepRow final : public QWidget {
    Q_OBJECT

public:
    explicit StepRow(const SetupStep& step, QWidget* parent = nullptr);

    const SetupStep& step() const { return m_step; }
    // True from a press of the copy button until 1.2 s after it.
    bool copied() const { return m_copied; }
    // Absent when the step has no command.
    SymbolButton* copyButton() const { return m_copyButton; }

    static QString locationBadge(StepLocation location);
    static constexpr int kCopiedMilliseconds = 1200;

private:
    void copy();
    void setCopied(bool copied);

    const SetupStep m_step;
    bool m_copied = false;
    SymbolButton* m_copyButton = nullptr;
};
