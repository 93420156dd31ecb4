#include "platform/EventThread.h"

#include <QMetaObject>
#include <QObject>

EventThread& EventThread::agent() {
    static EventThread thread(QStringLiteral("agent-io"));
    return thread;
}

EventThread::EventThread(const QString& name) : m_context(new QObject) {
    m_thread.setObjectName(name);
    m_context->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
    m_thread.start();
}

EventThread::~EventThread() {
    m_thread.quit();
    m_thread.wait();
}

void EventThread::post(std::function<void()> work) {
    QMetaObject::invokeMethod(m_context, std::move(work), Qt::QueuedConnection);
}

void EventThread::run(std::function<void()> work) {
    Q_ASSERT(QThread::currentThread() != &m_thread);
    QMetaObject::invokeMethod(m_context, std::move(work), Qt::BlockingQueuedConnection);
}
