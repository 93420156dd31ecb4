#pragma once

#include "model/ArchiveTarget.h"
#include "ui/settings/SettingsServices.h"

#include <QWidget>

#include <optional>

class AIEngineCard;
class AboutCard;
class AppState;
class QScrollArea;
class TargetsCard;

// The settings screen: one scrolling column of the archive targets, the AI
// engine, the safety statement and the about card. Made afresh each time the
// page is chosen, so everything it holds starts over on every visit.
class SettingsView final : public QWidget {
    Q_OBJECT

public:
    explicit SettingsView(AppState* state, SettingsServices services = SettingsServices::defaults(),
                          QWidget* parent = nullptr);

    QScrollArea* scrollArea() const { return m_scroll; }
    TargetsCard* targetsCard() const { return m_targetsCard; }
    AIEngineCard* aiCard() const { return m_aiCard; }
    AboutCard* aboutCard() const { return m_aboutCard; }

    static constexpr int kScrollDelayMs = 500;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildSafetyCard();
    void presentWizard(const std::optional<ArchiveTarget>& existing);
    void scrollToBottom();

    AppState* m_state;
    SettingsServices m_services;
    QScrollArea* m_scroll;
    TargetsCard* m_targetsCard;
    // The target handed to the wizard last; none when it adds a new one.
    std::optional<ArchiveTarget> m_editing;
    AIEngineCard* m_aiCard;
    AboutCard* m_aboutCard;
    bool m_anchoredAtBottom = false;
};
