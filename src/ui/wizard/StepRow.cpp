/*
 * Lays out one setup step from top to bottom: the title with a location badge, the wrapped
 * explanation and, when the step has a command, a tinted box with selectable text and a copy
 * button. The widgets are built once in the constructor; a copy of the step is kept so that a
 * later press can still read the command. A press runs copy(), which fills the clipboard, shows
 * the checkmark and leaves a timer to bring the first symbol back.
 */
#include "ui/wizard/StepRow.h"

#include "ui/common/CapsuleLabel.h"
#include "ui/common/ElidedLabel.h"
#include "ui/common/SymbolButton.h"
#include "ui/common/Theme.h"
#include "ui/wizard/WizardLook.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

StepRow::StepRow(const SetupStep& step, QWidget* parent) : QWidget(parent), m_step(step) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 2, 0, 2);
    column->setSpacing(5);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    titleRow->addWidget(Theme::label(step.title, Theme::font(11, QFont::Medium), Theme::primary()));
    titleRow->addStretch();
    auto* badge = new CapsuleLabel;
    badge->setText(locationBadge(step.location));
    badge->setFont(Theme::font(8));
    badge->setColor(Theme::tertiary());
    badge->setPadding(5, 1);
    // The capsule is the primary colour at 5 %, drawn through the badge's own text colour.
    badge->setFillOpacity(0.05 * Theme::primary().alphaF() / Theme::tertiary().alphaF());
    titleRow->addWidget(badge);
    column->addLayout(titleRow);

    column->addWidget(WizardLook::wrappingLabel(step.detail, Theme::font(10), Theme::secondary()));

    // m_copyButton is created only in this branch and stays null without a command. copy() and
    // setCopied() use the button and the command unchecked, which holds because they are reached
    // only from this button's click and the timer it starts.
    if (step.command) {
        auto* box = new WizardLook::RoundedPanel(7, Theme::withOpacity(Theme::primary(), 0.04));
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(8, 8, 8, 8);
        row->setSpacing(6);
        QLabel* command = WizardLook::wrappingLabel(
            *step.command, Theme::font(10, QFont::Normal, Theme::Design::monospaced),
            Theme::primary());
        command->setTextInteractionFlags(Qt::TextSelectableByMouse);
        command->setObjectName(QStringLiteral("command"));
        // Stretch 1 gives the text the spare width, and top alignment keeps the button beside the
        // first line when a long command wraps.
        row->addWidget(command, 1, Qt::AlignTop);
        m_copyButton = new SymbolButton(QStringLiteral("doc.on.doc"), Theme::secondary(), 9);
        connect(m_copyButton, &SymbolButton::clicked, this, &StepRow::copy);
        row->addWidget(m_copyButton, 0, Qt::AlignTop);
        column->addWidget(box);
    }
}

QString StepRow::locationBadge(StepLocation location) {
    switch (location) {
    case StepLocation::target:
        return QStringLiteral("目标机器");
    case StepLocation::thisMac:
        return QStringLiteral("这台 Mac");
    // Leaves the switch for the return below, which also covers a value outside the enumeration.
    case StepLocation::any:
        break;
    }
    return QStringLiteral("任意");
}

void StepRow::copy() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(*m_step.command);
    setCopied(true);
    // Every press schedules its own reset; an earlier one still fires.
    QTimer::singleShot(kCopiedMilliseconds, this, [this] { setCopied(false); });
}

void StepRow::setCopied(bool copied) {
    m_copied = copied;
    m_copyButton->setSymbol(copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"),
                            copied ? Theme::green() : Theme::secondary());
}
