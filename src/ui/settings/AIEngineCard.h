#pragma once

#include "ai/AIConfig.h"
#include "ui/settings/SettingsServices.h"

#include <QWidget>

#include <optional>

class AppState;
class BusyButton;
class ElidedLabel;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class RoundedPanel;
class SegmentedControl;
class SwitchButton;
class SymbolButton;
class SymbolView;

// The AI engine card of the settings screen: the switch, the backend, address,
// model and key of a working copy of the AI settings, which becomes live and
// stored only when saved; the connection test and, for the local agent, its
// start-and-verify. Results show on the card and go to the activity log.
class AIEngineCard final : public QWidget {
    Q_OBJECT

public:
    AIEngineCard(AppState* state, SettingsServices services, QWidget* parent = nullptr);

    const AIConfig& workingCopy() const { return m_ai; }
    QString testResult() const { return m_testResult; }
    std::optional<bool> testOK() const { return m_testOK; }
    bool isTesting() const { return m_isTesting; }
    QString acpStatus() const { return m_acpStatus; }
    std::optional<bool> acpOK() const { return m_acpOK; }
    bool isProbingACP() const { return m_isProbingACP; }

    // Makes the working copy live, stores it and updates the availability.
    void saveAI();
    // Saves, then tests the connection in the background.
    void runTest();
    // Saves, then starts and verifies the local agent in the background.
    void probeACP();

private:
    QWidget* buildHeader();
    QWidget* buildAvailability();
    QWidget* buildAgentSection();
    QWidget* buildEndpointSection();
    QWidget* buildKeyRow();
    QWidget* buildActions();
    // The row titles share one column, as wide as the widest title in its font.
    void fitTitleColumn();
    using Finish = void (AIEngineCard::*)(bool ok, const QString& message);
    // Tests the connection with the live settings in the background, then
    // `finish`es the card, sets the availability and logs the message.
    void testInBackground(const QString& logPrefix, Finish finish);
    void finishTest(bool ok, const QString& message);
    void finishProbe(bool ok, const QString& message);
    void refresh();

    AppState* m_state;
    SettingsServices m_services;

    AIConfig m_ai;
    QString m_testResult;
    std::optional<bool> m_testOK;
    bool m_isTesting = false;
    bool m_revealKey = false;
    QString m_acpStatus;
    std::optional<bool> m_acpOK;
    bool m_isProbingACP = false;

    SwitchButton* m_enabled = nullptr;
    RoundedPanel* m_availableDot = nullptr;
    QLabel* m_availableText = nullptr;
    SegmentedControl* m_backend = nullptr;
    QLabel* m_caption = nullptr;
    QStackedWidget* m_sections = nullptr;
    QWidget* m_agentSection = nullptr;
    QWidget* m_endpointSection = nullptr;
    RoundedPanel* m_agentDot = nullptr;
    ElidedLabel* m_agentStatus = nullptr;
    QPushButton* m_startAgent = nullptr;
    QLabel* m_addressTitle = nullptr;
    QLineEdit* m_address = nullptr;
    QLabel* m_modelTitle = nullptr;
    QLineEdit* m_model = nullptr;
    QLabel* m_keyTitle = nullptr;
    QLineEdit* m_key = nullptr;
    SymbolButton* m_eye = nullptr;
    QLabel* m_currentKey = nullptr;
    BusyButton* m_test = nullptr;
    QWidget* m_resultRow = nullptr;
    SymbolView* m_resultSymbol = nullptr;
    ElidedLabel* m_resultText = nullptr;
};
