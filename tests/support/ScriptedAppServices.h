#pragma once

#include "app/AppServices.h"

#include <QList>
#include <QStringList>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

// Engines for an AppState under test: a scan that returns a set list, a judge
// that answers from a queue, fixed disk totals and a recorder of usage events.
// The clean-up is the real one (the real Trash of the temp home). A scan or a
// judgement can be held at a gate, to look at the screens while it runs.
class ScriptedAppServices {
public:
    // A gate that background work waits at while it is closed. Waits are
    // bounded, so a test that forgets to open it still ends.
    class Gate {
    public:
        void close();
        void open();
        void pass() const;

    private:
        mutable std::mutex m_mutex;
        mutable std::condition_variable m_changed;
        bool m_closed = false;
    };

    ScriptedAppServices();

    // Read by services(), so set them before making the state.
    DiskInfo disk{1000, 400};
    bool aiAvailable = true;

    // Read by each scan when it starts.
    void setScanResult(const QList<ScanItem>& items, const QStringList& progress = {});
    void queueVerdict(const std::optional<AIVerdict>& verdict);
    int scanCount() const;
    QStringList judgedNames() const;
    QStringList eventNames() const;

    Gate& scanGate() { return m_shared->scanGate; }
    Gate& judgeGate() { return m_shared->judgeGate; }

    // Services reading this script; they stay valid after the script is gone.
    AppServices services();

private:
    struct Shared {
        mutable std::mutex mutex;
        QList<ScanItem> scanResult;
        QStringList scanProgress;
        QList<std::optional<AIVerdict>> verdicts;
        QStringList judged;
        QStringList events;
        int scans = 0;
        Gate scanGate;
        Gate judgeGate;
    };
    std::shared_ptr<Shared> m_shared;
};
