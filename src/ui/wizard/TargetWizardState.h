#pragma once

#include "app/MainThreadHandOver.h"
#include "archive/ArchiveEngine.h"
#include "model/ArchiveTarget.h"
#include "model/BackendKind.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class AppState;

// What the target wizard holds while it is shown: the step, the fields as typed,
// the last probe's checks and the rules that turn them into a target. Free of
// widgets; the sheet shows it and writes the fields back on every keystroke.
class TargetWizardState final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TargetWizardState)

public:
    using Report = std::function<void(const ProbeCheck&)>;
    // Probes one target on the calling (background) thread, reporting each check
    // as soon as it is known.
    using Prober = std::function<ArchiveEngine::ProbeOutcome(const ArchiveTarget&, const Report&)>;

    static constexpr int kLastStep = 3;

    // A fresh engine for every probe.
    static Prober engineProber();

    // `state` receives the saved target and must outlive this object.
    TargetWizardState(AppState* state, std::optional<ArchiveTarget> existing,
                      Prober prober = engineProber(), QObject* parent = nullptr);
    ~TargetWizardState() override;

    // Copies the edited target into the fields and applies the "debugWizardStep"
    // default; run once when the sheet is shown.
    void prepare();

    const std::optional<ArchiveTarget>& existing() const { return m_existing; }
    int step() const { return m_step; }
    BackendKind kind() const { return m_kind; }
    const QString& name() const { return m_name; }
    const QString& host() const { return m_host; }
    const QString& port() const { return m_port; }
    const QString& path() const { return m_path; }
    const QString& note() const { return m_note; }
    const QList<ProbeCheck>& checks() const { return m_checks; }
    bool probing() const { return m_probing; }
    bool probed() const { return m_probed; }
    const std::optional<QString>& freeText() const { return m_freeText; }

    void setName(const QString& name);
    void setHost(const QString& host);
    void setPort(const QString& port);
    void setPath(const QString& path);
    void setNote(const QString& note);
    // A kind card was chosen: the kind changes, and an emptied port becomes "22" again.
    void chooseKind(BackendKind kind);

    QString defaultName() const;
    // A new target draws a new id at every call.
    ArchiveTarget draftTarget() const;
    bool canAdvance() const;
    QString nextTitle() const;
    // The primary button: the next step (probing on the first entry into the
    // probe step), or at the last step the save.
    void advance();
    void goBack();
    void runProbe();

    bool allPassed() const;
    int failureCount() const;
    QString summaryLine() const;

Q_SIGNALS:
    void stepChanged();
    void kindChanged();
    // Any of the typed fields.
    void fieldsChanged();
    void probeChanged();
    // The target was saved, or nothing is to be saved: the sheet closes.
    void dismissRequested();

private:
    void setStep(int step);
    void appendCheck(const ProbeCheck& check);
    void finishProbe(std::optional<qint64> freeBytes);

    AppState* const m_state;
    const std::optional<ArchiveTarget> m_existing;
    const Prober m_prober;
    MainThreadHandOver m_handOver;

    int m_step = 0;
    BackendKind m_kind = BackendKind::macSSH;
    QString m_name;
    QString m_host;
    QString m_port = QStringLiteral("22");
    QString m_path;
    QString m_note;
    QList<ProbeCheck> m_checks;
    bool m_probing = false;
    bool m_probed = false;
    std::optional<QString> m_freeText;
};
