/*
 * Builds an AppServices whose scan, judge, disk, AI and tracking functions answer from a script
 * held in one Shared block. Setters and the returned functions meet only in that block, under its
 * mutex, so a test can change the script or read the records while background work runs. Disk
 * totals and the AI flag are copied when services() is called. The gates have locks of their own,
 * and the functions wait at them without holding the Shared mutex.
 */
#include "ScriptedAppServices.h"

#include <chrono>

void ScriptedAppServices::Gate::close() {
    std::lock_guard lock(m_mutex);
    m_closed = true;
}

void ScriptedAppServices::Gate::open() {
    {
        std::lock_guard lock(m_mutex);
        m_closed = false;
    }
    // Notified after the lock is released, so a woken waiter does not block at once on the mutex.
    m_changed.notify_all();
}

void ScriptedAppServices::Gate::pass() const {
    std::unique_lock lock(m_mutex);
    // An open gate returns without waiting. After 30 seconds the caller goes on even if the gate
    // is still closed.
    m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return !m_closed; });
}

ScriptedAppServices::ScriptedAppServices() : m_shared(std::make_shared<Shared>()) {}

void ScriptedAppServices::setScanResult(const QList<ScanItem>& items, const QStringList& progress) {
    std::lock_guard lock(m_shared->mutex);
    m_shared->scanResult = items;
    m_shared->scanProgress = progress;
}

void ScriptedAppServices::queueVerdict(const std::optional<AIVerdict>& verdict) {
    std::lock_guard lock(m_shared->mutex);
    m_shared->verdicts.append(verdict);
}

int ScriptedAppServices::scanCount() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->scans;
}

QStringList ScriptedAppServices::judgedNames() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->judged;
}

QStringList ScriptedAppServices::eventNames() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->events;
}

AppServices ScriptedAppServices::services() {
    AppServices services = AppServices::defaults();
    const std::shared_ptr<Shared> shared = m_shared;
    services.scan = [shared](const ScanEngine::Progress& progress) {
        QList<ScanItem> result;
        QStringList texts;
        {
            std::lock_guard lock(shared->mutex);
            ++shared->scans;
            result = shared->scanResult;
            texts = shared->scanProgress;
        }
        // Reported with the mutex released, so the callback may call scanCount() or a setter
        // without a deadlock.
        for (const QString& text : texts)
            progress(text);
        // The result was copied before this wait, so setScanResult() during a held scan changes
        // only later scans.
        shared->scanGate.pass();
        return result;
    };
    services.judge = [shared](const ScanItem& item) -> std::optional<AIVerdict> {
        {
            std::lock_guard lock(shared->mutex);
            shared->judged << item.name;
        }
        // The name is recorded before the wait and the verdict taken after it, so a test can see
        // the held item and still queue its answer.
        shared->judgeGate.pass();
        std::lock_guard lock(shared->mutex);
        return shared->verdicts.isEmpty() ? std::nullopt : shared->verdicts.takeFirst();
    };
    const DiskInfo fixedDisk = disk;
    services.diskInfo = [fixedDisk] { return fixedDisk; };
    const bool ai = aiAvailable;
    services.aiAvailable = [ai] { return ai; };
    services.track = [shared](const QString& name, const AppServices::Properties&) {
        std::lock_guard lock(shared->mutex);
        shared->events << name;
    };
    return services;
}
