/*
 * Turns a SetupGuide into one column of widgets, from the heading with its time estimate down to
 * the cautions. All of it happens in the constructor and nothing is updated later, so a different
 * guide needs a new panel.
 */
#include "ui/wizard/GuidePanel.h"

#include "ui/common/ElidedLabel.h"
#include "ui/common/SymbolView.h"
#include "ui/common/Theme.h"
#include "ui/wizard/StepRow.h"
#include "ui/wizard/WizardLook.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

GuidePanel::GuidePanel(const SetupGuide& guide, const QString& thisMacHost, QWidget* parent)
    : QWidget(parent) {
    // Marks the parameter as used to avoid a compiler warning; the texts come from the guide
    // alone.
    Q_UNUSED(thisMacHost)
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(6);
    heading->addWidget(
        new SymbolView(QStringLiteral("list.bullet.rectangle"), Theme::accent(), 13));
    heading->addWidget(Theme::label(QStringLiteral("怎么把对面配好"),
                                    Theme::font(13, QFont::DemiBold), Theme::primary()));
    heading->addStretch();
    heading->addWidget(Theme::label(guide.timeEstimate, Theme::font(10), Theme::tertiary()));
    column->addLayout(heading);

    // Skipped as a whole when empty, since the caption would otherwise stand above nothing.
    if (!guide.prerequisites.isEmpty()) {
        auto* block = new QVBoxLayout;
        block->setSpacing(3);
        block->addWidget(Theme::label(QStringLiteral("先确认"), Theme::font(10, QFont::DemiBold),
                                      Theme::secondary()));
        for (const QString& text : guide.prerequisites)
            block->addWidget(WizardLook::bulletRow(text));
        column->addLayout(block);
    }

    column->addWidget(Theme::divider());
    for (const SetupStep& step : guide.steps) {
        auto* row = new StepRow(step);
        // Keeps the rows in step order for stepRows(). The list does not own them: adding a row to
        // the column makes it a child of the panel.
        m_rows << row;
        column->addWidget(row);
    }

    // The divider belongs to this block, so a guide without cautions does not end in a stray line.
    if (!guide.cautions.isEmpty()) {
        column->addWidget(Theme::divider());
        auto* block = new QVBoxLayout;
        block->setSpacing(4);
        auto* title = new ElidedLabel(QStringLiteral("注意"));
        title->setSymbol(QStringLiteral("exclamationmark.triangle"));
        Theme::setText(title, Theme::font(10, QFont::DemiBold), Theme::orange());
        block->addWidget(title);
        for (const QString& text : guide.cautions)
            block->addWidget(WizardLook::bulletRow(text));
        column->addLayout(block);
    }
    column->addStretch();
}
