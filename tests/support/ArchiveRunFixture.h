#pragma once

#include "app/AppState.h"

#include <QList>
#include <QStringList>

#include <memory>

// An application state whose item list is `items`, all selected, with
// `target` as the active target: ready for an archive run.
class ArchiveRunFixture {
public:
    ArchiveRunFixture(AppServices services, const QList<ScanItem>& items,
                      const ArchiveTarget& target);
    ArchiveRunFixture(const ArchiveRunFixture&) = delete;
    ArchiveRunFixture& operator=(const ArchiveRunFixture&) = delete;

    AppState& state() { return *m_state; }
    // From here on newLog() starts.
    void markLog();
    // The log messages (without their time) since the fixture was made or markLog().
    QStringList newLog() const;
    // Starts a run and waits for its end; false when it did not end in time.
    bool runUntilDone(bool deleteAfter, int timeoutMilliseconds = 120000);
    // The path of the listed item named `name`.
    QString pathOf(const QString& name) const;

private:
    std::unique_ptr<AppState> m_state;
    qsizetype m_logStart = 0;
};
