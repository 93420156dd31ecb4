#pragma once

#include <QThread>

#include <deque>
#include <functional>
#include <mutex>

class QObject;

// A thread with its own event loop that lives until the process ends (it is never
// destroyed), for objects that outlive the call that made them: a server process
// whose console is read for its whole life, an event stream kept open across calls.
class EventThread final {
public:
    // The one thread the local agent's process and streams live on.
    static EventThread& agent();

    // Runs `work` on the thread and returns at once.
    void post(std::function<void()> work);
    // Runs `work` on the thread and waits until it is done. Never call it from the
    // thread itself.
    void run(std::function<void()> work);

    // Owner of what the posted work creates on the thread.
    QObject* context() const { return m_context; }

    Q_DISABLE_COPY_MOVE(EventThread)

private:
    explicit EventThread(const QString& name);
    ~EventThread() = delete;
    void runQueued();

    QThread m_thread;
    QObject* m_context;
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_queue;
};
