/*
 * Assembles the settings screen as one scrolling column of cards and passes each card the services
 * it needs. Requests from the targets card to add or edit end in presentWizard(), and changes to
 * the target list in the application state are written to the targets file. Two debug flags act
 * when the screen is shown: one opens the wizard, the other holds the view at its end while the
 * layout settles and then aligns it with the about card.
 */
#include "ui/settings/SettingsView.h"

#include "app/AppState.h"
#include "app/DebugFlags.h"
#include "telemetry/UpdateChecker.h"
#include "ui/common/ElidedLabel.h"
#include "ui/common/Theme.h"
#include "ui/main/Card.h"
#include "ui/settings/AIEngineCard.h"
#include "ui/settings/AboutCard.h"
#include "ui/settings/TargetsCard.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

SettingsView::SettingsView(AppState* state, SettingsServices services, QWidget* parent)
    : QWidget(parent), m_state(state), m_services(std::move(services)) {
    auto* targetsColumn = new QVBoxLayout;
    // Reads m_services, because the parameter was moved from in the initialiser list. The cards
    // receive copies, so changing m_services later would not affect them.
    m_targetsCard = new TargetsCard(m_state, m_services.probe);
    targetsColumn->addWidget(m_targetsCard);
    auto* targetsCard = new Card(targetsColumn);
    targetsCard->setObjectName(QStringLiteral("targetsCard"));
    connect(m_targetsCard, &TargetsCard::addRequested, this,
            [this] { presentWizard(std::nullopt); });
    connect(m_targetsCard, &TargetsCard::editRequested, this,
            [this](const ArchiveTarget& target) { presentWizard(target); });

    auto* aiColumn = new QVBoxLayout;
    m_aiCard = new AIEngineCard(m_state, m_services);
    aiColumn->addWidget(m_aiCard);
    auto* aiCard = new Card(aiColumn);
    aiCard->setObjectName(QStringLiteral("aiEngineCard"));

    m_aboutCard = new AboutCard(UpdateChecker::shared(), m_services.desktop);
    m_aboutCard->setObjectName(QStringLiteral("ovBottom"));

    // The stretch added last takes up spare height, so the cards stay together at the top when the
    // window is taller than the column.
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    column->addWidget(targetsCard);
    column->addWidget(aiCard);
    column->addWidget(buildSafetyCard());
    column->addWidget(m_aboutCard);
    column->addStretch(1);

    m_scroll = Theme::verticalScroll(content);
    m_scroll->setObjectName(QStringLiteral("settingsScroll"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll);
    Theme::setWindowBackground(this);

    // Whenever the list changes while the screen is shown, the file is written
    // again in full, so it always holds the list on screen.
    connect(m_state, &AppState::targetsChanged, this,
            [this] { AppState::writeTargetsFile(m_state->targets()); });

    // Starting at the bottom: the range grows as the column is laid out, and
    // the view stays at its end until it has been shown.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            [this](int, int maximum) {
                if (m_anchoredAtBottom)
                    m_scroll->verticalScrollBar()->setValue(maximum);
            });
}

QWidget* SettingsView::buildSafetyCard() {
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    column->addWidget(
        Theme::label(QStringLiteral("安全策略"), Theme::headline(), Theme::primary()));
    struct Line {
        const char* text;
        const char* symbol;
    };
    static constexpr Line kLines[] = {
        {"所有清理都走废纸篓，可撤销", "arrow.uturn.backward.circle"},
        {"归档默认只复制，不删本地", "copy"},
        {"工具链、SDK、版本库一律不进清理列表", "lock.shield"},
    };
    // The texts are narrow literals holding Chinese characters, so they must be decoded as UTF-8;
    // a Latin-1 conversion would garble them.
    for (const Line& line : kLines) {
        auto* label = new ElidedLabel(QString::fromUtf8(line.text));
        label->setSymbol(QString::fromUtf8(line.symbol));
        Theme::setText(label, Theme::caption(), Theme::primary());
        column->addWidget(label);
    }
    auto* card = new Card(column);
    card->setObjectName(QStringLiteral("safetyCard"));
    return card;
}

void SettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window coming back from the minimised state is not the screen being shown.
    if (event->spontaneous())
        return;
    if (DebugFlags::wizard())
        presentWizard(std::nullopt);
    if (DebugFlags::scrollBottom()) {
        // Set before the first jump, because the range is often not final yet: each rangeChanged
        // during layout then moves the view to the new maximum.
        m_anchoredAtBottom = true;
        m_scroll->verticalScrollBar()->setValue(m_scroll->verticalScrollBar()->maximum());
        // With `this` as context the call is dropped if the screen is destroyed within the delay.
        // The anchor is released before the final scroll, so later range changes no longer pull
        // the view down.
        QTimer::singleShot(kScrollDelayMs, this, [this] {
            m_anchoredAtBottom = false;
            scrollToBottom();
        });
    }
}

// Without a value the wizard starts a new target; with one it edits that target. The presenter is
// given the member, which outlives this call, and the next request overwrites it. The check is
// needed because calling an empty std::function throws.
void SettingsView::presentWizard(const std::optional<ArchiveTarget>& existing) {
    m_editing = existing;
    if (m_services.presentWizard)
        m_services.presentWizard(this, m_state, m_editing);
}

void SettingsView::scrollToBottom() {
    // The about card's bottom edge at the bottom of the view.
    QScrollBar* bar = m_scroll->verticalScrollBar();
    // The position is taken relative to the scrolled widget, not the viewport, so it does not
    // depend on how far the view is scrolled already.
    const int bottom = m_aboutCard->mapTo(m_scroll->widget(), QPoint(0, m_aboutCard->height())).y();
    // With the card ending at 1176 in a column 1200 high and a viewport of 700, the value is 476,
    // so the 24-pixel bottom margin stays out of view. If the card ends at 600, the result of -100
    // is clamped to the minimum.
    bar->setValue(
        std::clamp(bottom - m_scroll->viewport()->height(), bar->minimum(), bar->maximum()));
}
