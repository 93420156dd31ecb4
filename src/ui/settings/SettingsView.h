#pragma once

#include "ui/settings/SettingsServices.h"

#include <QWidget>

class AIEngineCard;
class AboutCard;
class AppState;
class QScrollArea;

// The settings screen: one scrolling column of the archive targets, the AI
// engine, the safety statement and the about card. Made afresh each time the
// page is chosen, so everything it holds starts over on every visit.
class SettingsView final : public QWidget {
    Q_OBJECT

public:
    explicit SettingsView(AppState* state, SettingsServices services = SettingsServices::defaults(),
                          QWidget* parent = nullptr);

    QScrollArea* scrollArea() const { return m_scroll; }
    AIEngineCard* aiCard() const { return m_aiCard; }
    AboutCard* aboutCard() const { return m_aboutCard; }

    static constexpr int kScrollDelayMs = 500;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildSafetyCard();
    void scrollToBottom();

    AppState* m_state;
    SettingsServices m_services;
    QScrollArea* m_scroll;
    AIEngineCard* m_aiCard;
    AboutCard* m_aboutCard;
    bool m_anchoredAtBottom = false;
};
