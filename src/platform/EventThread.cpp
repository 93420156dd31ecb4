#include "platform/EventThread.h"

#include <QMetaObject>
#include <QObject>

#include <condition_variable>

namespace {

// Owns what work creates on the thread, and runs the queued work there.
class Context final : public QObject {
    Q_OBJECT
public:
    explicit Context(std::function<void()> runQueued) : m_runQueued(std::move(runQueued)) {}
    Q_INVOKABLE void runQueued() { m_runQueued(); }

private:
    const std::function<void()> m_runQueued;
};

} // namespace

EventThread& EventThread::agent() {
    // Never destroyed: detached background work may still post to it while the
    // process ends.
    static EventThread* const thread = new EventThread(QStringLiteral("agent-io"));
    return *thread;
}

EventThread::EventThread(const QString& name) : m_context(new Context([this] { runQueued(); })) {
    m_thread.setObjectName(name);
    m_context->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
    m_thread.start();
}

// The work goes through a queue of ours under a standard mutex, and the event
// queue carries only a wake-up made by Qt itself: so thread checkers see the
// hand-over even when Qt is not built for them.
void EventThread::post(std::function<void()> work) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(work));
    }
    QMetaObject::invokeMethod(m_context, "runQueued", Qt::QueuedConnection);
}

void EventThread::run(std::function<void()> work) {
    Q_ASSERT(QThread::currentThread() != &m_thread);
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    post([&] {
        work();
        std::lock_guard lock(mutex);
        finished = true;
        done.notify_all();
    });
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return finished; });
}

void EventThread::runQueued() {
    std::function<void()> work;
    {
        std::lock_guard lock(m_mutex);
        if (m_queue.empty())
            return;
        work = std::move(m_queue.front());
        m_queue.pop_front();
    }
    work();
}

#include "EventThread.moc"
