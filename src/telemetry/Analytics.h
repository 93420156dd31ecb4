#pragma once

#include "telemetry/AnalyticsBackend.h"
#include "telemetry/AnalyticsEvent.h"

#include <QList>
#include <QStringList>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

class QThread;

// The usage-event recorder. Events wait in memory and go to the backends in
// batches (20 pending, or every 30 s): always the local day files, and the upload
// endpoint when one is set. Property values that look like paths are dropped.
// Every member may be called from any thread; none waits for a delivery except
// flushSync().
class Analytics final {
public:
    using Properties = AnalyticsEvent::Properties;

    static constexpr qsizetype kFlushAt = 20;
    static constexpr qsizetype kRecentLimit = 30;
    static constexpr std::chrono::milliseconds kFlushEvery{30'000};
    static constexpr qint64 kDiskWindow = 16'384;

    // A recorder of its own; `flushEvery` is shortened by tests. The application
    // uses shared().
    explicit Analytics(std::chrono::milliseconds flushEvery = kFlushEvery);
    ~Analytics();
    Q_DISABLE_COPY_MOVE(Analytics)

    // Created on first use; its threads are stopped when the application object
    // is destroyed, so leaving the process neither aborts nor waits on an upload.
    static Analytics& shared();

    // Returns at once; nothing happens while recording is off.
    void track(const QString& name, const Properties& props = {});
    // Hands the pending events to the backends and waits for that delivery at most
    // `timeout` seconds. Failures are not reported.
    void flushSync(double timeout);

    bool isEnabled() const;
    void setEnabled(bool enabled);
    // Stores the upload endpoint (spaces and tabs trimmed) and rebuilds the backends.
    void setEndpoint(const QString& endpoint);

    // Text lines of the last `count` events of this process, oldest first.
    QStringList recentSnapshot(int count) const;
    // Text lines of the last `count` readable events of today's file, oldest first.
    QStringList recentFromDisk(int count) const;
    // Ids of the current backends in delivery order.
    QStringList backendIds() const;

    // Ends the timer and any delivery still running (an upload is abandoned).
    // Events recorded afterwards are lost.
    void shutdown();

    // "<version>+<build>", each "0" when unknown.
    static QString appVersion();
    static QString durationBucket(qint64 milliseconds);
    static QString sizeBucket(qint64 bytes);
    // The property rules: path-like values dropped, long ones cut, line feeds
    // of short ones turned into spaces. Lengths count user-perceived characters.
    static Properties sanitized(const Properties& props);

private:
    using Backends = QList<std::shared_ptr<const AnalyticsBackend>>;
    enum class Reporting { logLocalFailure, silent };

    void rebuildBackends();
    void startTimer();
    void flush(Reporting reporting, std::function<void()> done);
    void startDelivery(QList<AnalyticsEvent> batch, Backends backends, Reporting reporting,
                       std::function<void()> done);

    const std::chrono::milliseconds m_flushEvery;
    std::atomic<bool> m_stopped{false};

    mutable std::mutex m_mutex; // guards the three lists below
    QList<AnalyticsEvent> m_buffer;
    QList<AnalyticsEvent> m_recent;
    Backends m_backends;

    std::mutex m_deliveriesMutex;
    std::list<std::unique_ptr<QThread>> m_deliveries;

    std::mutex m_timerMutex;
    std::condition_variable_any m_timerWake;
    std::jthread m_timer;
};
