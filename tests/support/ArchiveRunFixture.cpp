/*
 * Drives an AppState through a scan that returns a fixed list, then through archive runs, and cuts
 * its log down to the part a test cares about. The constructor does the set-up in order: the
 * target, the scan, the selection, the log mark. Waiting goes through QTest::qWaitFor, which keeps
 * the event loop turning.
 */
#include "ArchiveRunFixture.h"

#include <QFile>
#include <QTest>

ArchiveRunFixture::ArchiveRunFixture(AppServices services, const QList<ScanItem>& items,
                                     const ArchiveTarget& target) {
    // Targets saved by an earlier state would come back as the active one.
    QFile::remove(AppState::targetsFile());
    // Must be replaced before the state is built from `services`. The list is captured by value,
    // so the function does not depend on the caller's copy.
    services.scan = [items](const ScanEngine::Progress&) { return items; };
    m_state = std::make_unique<AppState>(services);
    m_state->upsertTarget(target);
    m_state->scan();
    // qFail records the failure but does not leave the constructor.
    if (!QTest::qWaitFor([this] { return !m_state->isScanning(); }, 30000))
        QTest::qFail("the scan that fills the list did not end", __FILE__, __LINE__);
    m_state->setSelected([](const ScanItem&) { return true; }, true);
    markLog();
}

void ArchiveRunFixture::markLog() {
    m_logStart = m_state->logLines().size();
}

QStringList ArchiveRunFixture::newLog() const {
    QStringList messages;
    for (const QString& line : m_state->logLines().mid(m_logStart))
        messages << line.mid(11); // after "[HH:mm:ss] "
    return messages;
}

bool ArchiveRunFixture::runUntilDone(bool deleteAfter, int timeoutMilliseconds) {
    m_state->archiveSelected(deleteAfter);
    return QTest::qWaitFor([this] { return !m_state->isWorking(); }, timeoutMilliseconds);
}

QString ArchiveRunFixture::pathOf(const QString& name) const {
    for (const ScanItem& item : m_state->items()) {
        if (item.name == name)
            return item.path;
    }
    return {};
}
