/*
 * Holds requests in a single-shot timer, already inactive when the function runs, so the function
 * may request another run.
 */
#include "ui/common/DeferredCall.h"

DeferredCall::DeferredCall(std::function<void()> function, QObject* parent)
    : QObject(parent), m_function(std::move(function)) {
    m_timer.setSingleShot(true);
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, [this] { m_function(); });
}

void DeferredCall::request() {
    if (!m_timer.isActive())
        m_timer.start();
}
