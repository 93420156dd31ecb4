#include "platform/ProcessReaper.h"

#include <QObject>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace ProcessReaper {

namespace {

constexpr int kPollMilliseconds = 1000;

// Lives on a thread of its own and looks at its children now and then: a
// process started on a thread without an event loop gets no notice when it
// ends, so waiting for a signal would not do.
class Reaper final : public QObject {
public:
    Reaper() {
        m_timer.setInterval(kPollMilliseconds);
        connect(&m_timer, &QTimer::timeout, this, &Reaper::reap);
    }

    void take(QProcess* process) {
        m_children.emplace_back(process);
        reap();
        if (!m_children.empty() && !m_timer.isActive())
            m_timer.start();
    }

private:
    void reap() {
        std::erase_if(m_children, [](const std::unique_ptr<QProcess>& child) {
            return child->state() == QProcess::NotRunning || child->waitForFinished(0);
        });
        if (m_children.empty())
            m_timer.stop();
    }

    QTimer m_timer{this};
    std::vector<std::unique_ptr<QProcess>> m_children;
};

Reaper* reaper() {
    // Never destroyed: a child may end at any moment up to the process's own end.
    static Reaper* const instance = [] {
        auto* thread = new QThread;
        thread->setObjectName(QStringLiteral("process reaper"));
        auto* created = new Reaper;
        created->moveToThread(thread);
        thread->start();
        return created;
    }();
    return instance;
}

} // namespace

void adopt(std::unique_ptr<QProcess> process) {
    if (!process || process->state() == QProcess::NotRunning)
        return;
    Reaper* const target = reaper();
    QProcess* const child = process.release();
    child->moveToThread(target->thread());
    QMetaObject::invokeMethod(
        target, [target, child] { target->take(child); }, Qt::QueuedConnection);
}

} // namespace ProcessReaper
