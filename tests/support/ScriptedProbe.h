#pragma once

#include "archive/ArchiveEngine.h"
#include "model/ArchiveTarget.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>

#include <functional>
#include <memory>
#include <optional>

// A stand-in for a target probe where a real target cannot exist here: reports
// its checks in order, then returns the free bytes. A gated probe waits for the
// test before each check and before returning, so the test can look at every
// moment in between; its waits end by themselves after 20 s.
class ScriptedProbe {
public:
    using Report = std::function<void(const ProbeCheck&)>;
    using Prober = std::function<ArchiveEngine::ProbeOutcome(const ArchiveTarget&, const Report&)>;

    ScriptedProbe(QList<ProbeCheck> checks, std::optional<qint64> freeBytes, bool gated = false)
        : m_shared(std::make_shared<Shared>()) {
        m_shared->checks = std::move(checks);
        m_shared->freeBytes = freeBytes;
        m_shared->gated = gated;
    }
    ~ScriptedProbe() { release(1000); }
    ScriptedProbe(const ScriptedProbe&) = delete;
    ScriptedProbe& operator=(const ScriptedProbe&) = delete;

    Prober prober() const {
        return [shared = m_shared](const ArchiveTarget& target, const Report& report) {
            QList<ProbeCheck> checks;
            {
                QMutexLocker lock(&shared->mutex);
                shared->targets.append(target);
                checks = shared->checks;
            }
            ArchiveEngine::ProbeOutcome outcome;
            for (const ProbeCheck& check : checks) {
                shared->pass();
                ProbeCheck made = check;
                made.id = QUuid::createUuid();
                outcome.checks.append(made);
                report(made);
            }
            shared->pass();
            outcome.freeBytes = shared->freeBytes;
            return outcome;
        };
    }

    // Lets the next `count` steps of a gated probe through.
    void release(int count = 1) { m_shared->gate.release(count); }

    // The targets probed so far, in call order.
    QList<ArchiveTarget> targets() const {
        QMutexLocker lock(&m_shared->mutex);
        return m_shared->targets;
    }

    static ProbeCheck check(const QString& title, CheckStatus status,
                            const QString& detail = QString()) {
        ProbeCheck c;
        c.title = title;
        c.detail = detail.isEmpty() ? title : detail;
        c.status = status;
        return c;
    }

    // One check of each status, in order, all with the same title.
    static QList<ProbeCheck> checks(const QList<CheckStatus>& statuses,
                                    const QString& title = QStringLiteral("检查")) {
        QList<ProbeCheck> result;
        for (CheckStatus status : statuses)
            result << check(title, status);
        return result;
    }

private:
    struct Shared {
        QList<ProbeCheck> checks;
        std::optional<qint64> freeBytes;
        bool gated = false;
        QSemaphore gate;
        mutable QMutex mutex;
        QList<ArchiveTarget> targets;

        void pass() {
            if (gated)
                gate.tryAcquire(1, 20000);
        }
    };
    std::shared_ptr<Shared> m_shared;
};
