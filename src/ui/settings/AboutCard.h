#pragma once

#include "telemetry/CrashReporter.h"
#include "telemetry/UpdateChecker.h"
#include "ui/common/DesktopServices.h"

#include <QList>
#include <QWidget>

class ElidedLabel;
class QLabel;
class QLineEdit;
class QPushButton;
class RoundedPanel;
class Spinner;
class SwitchButton;
class SymbolView;

// The about card: version and build, the update state with a check button, the
// feedback actions (copy, save or mail the diagnostics text), a banner after an
// abnormal end or new crash reports, and the usage-statistics switch with the
// upload endpoint. Needs no application state.
class AboutCard final : public QWidget {
    Q_OBJECT

public:
    explicit AboutCard(UpdateChecker& updater = UpdateChecker::shared(),
                       DesktopServices desktop = DesktopServices::defaults(),
                       QWidget* parent = nullptr);

    // The diagnostics text: of the unseen crash reports, or else of those of
    // the last 72 hours (at most 3).
    QString collectText() const;
    void copyDiagnostics();
    void saveDiagnostics();
    void openMail();

    const QList<CrashReporter::CrashSummary>& crashes() const { return m_crashes; }
    QString hint() const { return m_hint; }

    // "<version>  (build <n>)".
    static QString versionText();
    static QUrl feedbackMailUrl();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildUpdateRow();
    QWidget* buildFeedbackRow();
    QWidget* buildCrashBanner();
    QWidget* buildStatisticsRow();
    QWidget* buildEndpointSection();
    void setHint(const QString& hint);
    void applyEndpoint();
    void refreshUpdate();
    void refreshCrashes();

    UpdateChecker& m_updater;
    DesktopServices m_desktop;
    QList<CrashReporter::CrashSummary> m_crashes;
    QString m_hint;
    bool m_showAdvanced = false;

    SymbolView* m_updateSymbol = nullptr;
    Spinner* m_updateSpinner = nullptr;
    ElidedLabel* m_updateText = nullptr;
    QPushButton* m_download = nullptr;
    QPushButton* m_check = nullptr;
    QLabel* m_notes = nullptr;
    ElidedLabel* m_hintLabel = nullptr;
    RoundedPanel* m_banner = nullptr;
    QLabel* m_bannerText = nullptr;
    SwitchButton* m_analytics = nullptr;
    QPushButton* m_advanced = nullptr;
    QWidget* m_endpointSection = nullptr;
    QLineEdit* m_endpoint = nullptr;
};
