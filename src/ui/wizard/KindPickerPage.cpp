/*
 * Offers one card per backend kind and keeps their marks in step with the wizard state. A click
 * only passes the kind to chooseKind; the cards change when the state answers with kindChanged,
 * which runs showSelection. A kind changed elsewhere is therefore shown as well.
 */
#include "ui/wizard/KindPickerPage.h"

#include "ui/common/ElidedLabel.h"
#include "ui/common/Theme.h"
#include "ui/main/Card.h"
#include "ui/wizard/KindCard.h"
#include "ui/wizard/TargetWizardState.h"
#include "ui/wizard/WizardLook.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

KindPickerPage::KindPickerPage(TargetWizardState* wizard, QWidget* parent)
    : QWidget(parent), m_wizard(wizard) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(Theme::label(QStringLiteral("你要把文件放到哪里？"),
                                   Theme::font(15, QFont::DemiBold), Theme::primary()));

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(12);
    const QList<BackendKind>& kinds = BackendKinds::all();
    for (qsizetype i = 0; i < kinds.size(); ++i) {
        auto* card = new KindCard(kinds.at(i));
        card->setObjectName(QStringLiteral("kind-") + BackendKinds::toString(kinds.at(i)));
        connect(card, &KindCard::clicked, this,
                [this, kind = kinds.at(i)] { m_wizard->chooseKind(kind); });
        // Fills two columns row by row: i = 0 and 1 form the first row, and i = 3 lands in row 1,
        // column 1.
        grid->addWidget(card, int(i / 2), int(i % 2));
        m_cards << card;
    }
    // Equal stretch shares spare width evenly between the columns, whatever their texts.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);

    auto* help = new QVBoxLayout;
    help->setSpacing(6);
    auto* title = new ElidedLabel(QStringLiteral("选不准？"));
    title->setSymbol(QStringLiteral("questionmark.circle"));
    Theme::setText(title, Theme::font(12, QFont::Medium), Theme::primary());
    help->addWidget(title);
    help->addWidget(WizardLook::wrappingLabel(
        QStringLiteral(
            "有 NAS 就选 NAS；台机常年开机就选对应的系统；只是临时接了个移动硬盘或已经挂好的共享"
            "盘，选「已挂载的盘」。"),
        Theme::caption(), Theme::secondary()));
    column->addWidget(new Card(help));
    column->addStretch();

    connect(m_wizard, &TargetWizardState::kindChanged, this, &KindPickerPage::showSelection);
    // Marks the kind the wizard already has, as no signal announces it to a new page.
    showSelection();
}

// Sets every card, not just the new choice, so the previous one loses its mark without having to
// be remembered.
void KindPickerPage::showSelection() {
    for (KindCard* card : m_cards)
        card->setSelected(card->kind() == m_wizard->kind());
}
