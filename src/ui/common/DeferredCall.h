#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

// Runs a function once at the next turn of the event loop, however often it
// was requested before then. Views refresh through it: a burst of state changes
// costs one refresh, and no widget is rebuilt while its own click is handled.
// Owned by the view, so nothing runs once the view is gone.
class DeferredCall final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeferredCall)

public:
    DeferredCall(std::function<void()> function, QObject* parent);

    void request();
    bool isPending() const { return m_timer.isActive(); }

private:
    std::function<void()> m_function;
    QTimer m_timer;
};
