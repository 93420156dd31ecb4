/*
 * Holds the answers of a four-step wizard as plain values and turns them into an ArchiveTarget,
 * signalling changes so that a view can redraw. advance() and goBack() move the step between 0 and
 * kLastStep; entering step 2 starts a probe on a background task, and advancing from the last step
 * hands the draft to AppState and asks for dismissal. The probe does not write members from its
 * own thread: checks and the final result come back through m_handOver to appendCheck() and
 * finishProbe(). Probe and save both take their target from draftTarget().
 */
#include "ui/wizard/TargetWizardState.h"

#include "app/AppState.h"
#include "app/BackgroundTasks.h"
#include "platform/ByteFormat.h"
#include "platform/DecimalText.h"
#include "platform/PathText.h"
#include "platform/TextUnits.h"
#include "platform/UserDefaults.h"

#include <algorithm>
#include <limits>

namespace {

constexpr int kStandardPort = 22;

// Text made only of blanks counts as missing, so a path of three spaces does not open the next
// step.
bool hasNonBlank(const QString& text) {
    return !TextUnits::trimmedBlanks(text).isEmpty();
}

} // namespace

TargetWizardState::Prober TargetWizardState::engineProber() {
    return [](const ArchiveTarget& target, const Report& report) {
        // The engine is a local of the lambda, so two probes that overlap share no engine object.
        ArchiveEngine engine;
        return engine.probe(target, report);
    };
}

TargetWizardState::TargetWizardState(AppState* state, std::optional<ArchiveTarget> existing,
                                     Prober prober, QObject* parent)
    : QObject(parent), m_state(state), m_existing(std::move(existing)), m_prober(std::move(prober)),
      m_handOver(this) {}

TargetWizardState::~TargetWizardState() {
    // A probe still running after the sheet has gone hands over nothing more.
    m_handOver.detach();
}

void TargetWizardState::prepare() {
    // An edited target takes precedence over the debug default: it fills the fields, leaves the
    // step alone and returns.
    if (m_existing) {
        m_kind = m_existing->kind;
        m_name = m_existing->name;
        m_host = m_existing->sshHost;
        m_port = QString::number(m_existing->sshPort);
        m_path = m_existing->remotePath;
        m_note = m_existing->note;
        Q_EMIT kindChanged();
        Q_EMIT fieldsChanged();
        return;
    }
    const double debugStep = UserDefaults::number(QStringLiteral("debugWizardStep")).value_or(0);
    if (debugStep < 1)
        return;
    // A sample target, so the later steps can be looked at without typing.
    m_kind = BackendKind::macSSH;
    m_host = QStringLiteral("kerro-lan");
    m_port = QStringLiteral("22");
    m_path = QStringLiteral("~/Archive-Ferro");
    m_name = QStringLiteral("kerro-mac");
    Q_EMIT kindChanged();
    Q_EMIT fieldsChanged();
    // The minimum is taken as a double before the cast, so a huge default cannot overflow the int:
    // 99 gives step 3, and 2.7 gives step 2.
    setStep(int(std::min(debugStep, double(kLastStep))));
    // setStep() only moves and signals, so the probe that advance() would have started has to be
    // started here.
    if (m_step >= 2)
        runProbe();
}

void TargetWizardState::setName(const QString& name) {
    // Here and in the four setters below, an equal value returns early, so a view that writes back
    // the text it was just given sets off no further signal.
    if (name == m_name)
        return;
    m_name = name;
    Q_EMIT fieldsChanged();
}

void TargetWizardState::setHost(const QString& host) {
    if (host == m_host)
        return;
    m_host = host;
    Q_EMIT fieldsChanged();
}

void TargetWizardState::setPort(const QString& port) {
    if (port == m_port)
        return;
    m_port = port;
    Q_EMIT fieldsChanged();
}

void TargetWizardState::setPath(const QString& path) {
    if (path == m_path)
        return;
    m_path = path;
    Q_EMIT fieldsChanged();
}

void TargetWizardState::setNote(const QString& note) {
    if (note == m_note)
        return;
    m_note = note;
    Q_EMIT fieldsChanged();
}

void TargetWizardState::chooseKind(BackendKind kind) {
    // Comes before the comparison of kinds so that choosing the current kind again also refills an
    // emptied port.
    if (m_port.isEmpty()) {
        m_port = QStringLiteral("22");
        Q_EMIT fieldsChanged();
    }
    if (kind == m_kind)
        return;
    m_kind = kind;
    Q_EMIT kindChanged();
}

QString TargetWizardState::defaultName() const {
    if (m_kind == BackendKind::mountedVolume) {
        const QString last = PathText::lastComponent(m_path);
        return last.isEmpty() ? QStringLiteral("网络盘") : last;
    }
    // Takes the part after the last at sign: "me@nas" gives "nas". Empty parts are skipped, so
    // "me@" gives "me", and a host of at signs alone yields no pieces and stands as typed. An
    // empty host ends at the title of the kind.
    const QStringList pieces = m_host.split(QLatin1Char('@'), Qt::SkipEmptyParts);
    const QString name = pieces.isEmpty() ? m_host : pieces.last();
    return name.isEmpty() ? BackendKinds::title(m_kind) : name;
}

ArchiveTarget TargetWizardState::draftTarget() const {
    ArchiveTarget target;
    // An edited target keeps its id, so the saved draft still stands for the same target.
    if (m_existing)
        target.id = m_existing->id;
    target.name = m_name.isEmpty() ? defaultName() : m_name;
    target.kind = m_kind;
    // A host typed before switching to a mounted volume stays in m_host and is only left out of
    // the draft; switching back brings it in again.
    target.sshHost = m_kind == BackendKind::mountedVolume ? QString() : m_host;
    // A port that is no whole number, or one too large for the target's field, is 22.
    const std::optional<qint64> port = DecimalText::toInteger(m_port);
    // The range is checked on the 64-bit value before narrowing: 2222 passes, while 3000000000
    // exceeds the int maximum of 2147483647 and becomes 22.
    target.sshPort =
        port && *port >= std::numeric_limits<int>::min() && *port <= std::numeric_limits<int>::max()
            ? int(*port)
            : kStandardPort;
    target.remotePath = m_path;
    target.note = m_note;
    return target;
}

// Step 1 wants a path and, except for a mounted volume, a host. Step 2 waits for the probe to
// finish, not to succeed: finishProbe() sets m_probed whatever the checks said, so failed checks
// do not hold the user back.
bool TargetWizardState::canAdvance() const {
    switch (m_step) {
    case 1:
        return hasNonBlank(m_path) && (m_kind == BackendKind::mountedVolume || hasNonBlank(m_host));
    case 2:
        return m_probed;
    default:
        return true;
    }
}

QString TargetWizardState::nextTitle() const {
    switch (m_step) {
    case 0:
    case 2:
        return QStringLiteral("下一步");
    case 1:
        return QStringLiteral("去检测");
    default:
        return m_existing ? QStringLiteral("保存修改") : QStringLiteral("保存并启用");
    }
}

void TargetWizardState::advance() {
    if (m_step >= kLastStep) {
        // The draft is saved before the signal, because its receiver may close the sheet that owns
        // this object.
        m_state->upsertTarget(draftTarget());
        Q_EMIT dismissRequested();
        return;
    }
    setStep(m_step + 1);
    // Coming back to the step keeps a finished result and does not start a second probe beside a
    // running one; a repeat takes a direct call of runProbe().
    if (m_step >= 2 && !m_probed && !m_probing)
        runProbe();
}

void TargetWizardState::goBack() {
    if (m_step > 0)
        setStep(m_step - 1);
}

void TargetWizardState::runProbe() {
    // The old results are cleared before the signal, so a listener sees an empty list and, with
    // m_probed false, canAdvance() refuses at step 2.
    m_probing = true;
    m_probed = false;
    m_checks.clear();
    m_freeText.reset();
    Q_EMIT probeChanged();

    const ArchiveTarget target = draftTarget();
    const MainThreadHandOver::Poster post = m_handOver.poster();
    // Target, poster and prober are copied into the task, so later edits of the fields do not
    // reach a running probe.
    BackgroundTasks::start([this, post, target, prober = m_prober] {
        // `this` is touched only in blocks that the hand-over delivers while it lives.
        const ArchiveEngine::ProbeOutcome outcome =
            prober(target, [this, post](const ProbeCheck& check) {
                post([this, check] { appendCheck(check); });
            });
        post([this, freeBytes = outcome.freeBytes] { finishProbe(freeBytes); });
    });
}

// An empty list does not count as passed. The result can be true while a probe is still running,
// so a caller that needs the final word also has to look at probed().
bool TargetWizardState::allPassed() const {
    return !m_checks.isEmpty() && failureCount() == 0;
}

int TargetWizardState::failureCount() const {
    return int(std::count_if(m_checks.begin(), m_checks.end(), [](const ProbeCheck& check) {
        return check.status == CheckStatus::fail;
    }));
}

QString TargetWizardState::summaryLine() const {
    QStringList parts;
    // The free space leads the line only when the probe reported it; otherwise the line starts
    // with the kind.
    if (m_freeText)
        parts << QStringLiteral("目标剩余 ") + *m_freeText;
    parts << BackendKinds::title(m_kind) + QStringLiteral(" · ") +
                 BackendKinds::transportLabel(m_kind);
    return parts.join(QStringLiteral(" · "));
}

void TargetWizardState::setStep(int step) {
    // An unchanged step stays silent, since a listener may rebuild its whole page on the signal.
    if (step == m_step)
        return;
    m_step = step;
    Q_EMIT stepChanged();
}

void TargetWizardState::appendCheck(const ProbeCheck& check) {
    m_checks.append(check);
    Q_EMIT probeChanged();
}

void TargetWizardState::finishProbe(std::optional<qint64> freeBytes) {
    // The text and both flags change before the one signal, so a listener does not see a finished
    // probe still marked as running.
    m_freeText =
        freeBytes ? std::optional<QString>(ByteFormat::fileStyle(*freeBytes)) : std::nullopt;
    m_probing = false;
    m_probed = true;
    Q_EMIT probeChanged();
}
